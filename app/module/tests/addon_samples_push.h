#pragma once
// Add-on messages from the loopback service to a signed-in account, written as sample forms, and
// what that account sent about add-ons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/service/addon_samples.h"
#include "testing/service/features.h"
#include "testing/service/service.h"

namespace program_test {

inline void PushAddonSample(velmo::service::Service& service, const std::string& user, const char* text) {
    std::vector<velmo::service::SampleNode> forms;
    std::string error;
    ASSERT_TRUE(velmo::service::ParseSample(text, forms, error)) << error;
    for (const auto& form : forms)
        service.GetFeatures().SendAddonPayload(user, velmo::service::EncodeSampleMessage(form));
}

inline bool AddonBodyArrived(velmo::service::Service& service, const std::string& user, const std::string& prefix) {
    for (const std::string& body : service.GetFeatures().AddonBodies(user))
        if (body.rfind(prefix, 0) == 0) return true;
    return false;
}

}  // namespace program_test
