#pragma once
// The records a sample add-on message stands for, built by the tests from the sample's forms (not
// by the engine's reader), and one text per record for comparing trees field by field.
#include <string>

#include "addon_model/channel_records.h"
#include "testing/service/addon_samples.h"

namespace engine_test {

// One line per record the form makes the engine hand over, in order ("" for a form without one).
std::vector<std::string> ExpectedRecords(const velmo::service::SampleNode& form);

std::string DescribeRecord(const MediaChannelInfo& channel);
std::string DescribeRecord(const MediaChannelDataInfo& data);
std::string DescribeRecord(const MediaChannelMessageInfo& message);
std::string DescribeRecord(const MediaChannelClientCommandExecution& command);

}  // namespace engine_test
