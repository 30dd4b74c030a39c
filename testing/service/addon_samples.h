#pragma once
// Sample add-ons kept as text files (testing/addons/*.addon): each top-level form is one add-on
// message of the server, written as nested lists in the order of its fields, for example
//   (MD 301 7 (controls (control 4 "logo" (disp 0 3 301 0 1 2 30 40 0 0) (param 1 "src" "sun.gif") (commands)))
//             (commands))
// Numbers are decimal, texts are in double quotes (\" and \\ escape), byte fields are texts of hex
// digits. The service turns each form into the message's bytes in the server's object form; tests
// read the same forms to build the trees they expect.
#include <cstdint>
#include <string>
#include <vector>

#include "testing/service/bytes.h"

namespace velmo::service {

struct SampleNode {
    enum Kind { Number, Text, List } kind = List;
    int64_t number = 0;
    std::string text;               // a text, or the tag of a list
    std::vector<SampleNode> items;  // a list's items after its tag
};

// The forms of a sample text; false (with the reason) for text that does not read as forms.
bool ParseSample(const std::string& text, std::vector<SampleNode>& forms, std::string& error);
bool LoadSample(const std::string& path, std::vector<SampleNode>& forms, std::string& error);

// The plain payload of the message a form stands for ("NC", "CD", "MD", "CC", "SF" ...); empty for a
// form the service does not know.
Bytes EncodeSampleMessage(const SampleNode& form);

// Where the sample files are: $VELMO_SOURCE_DIR/testing/addons, or the folder given at build time.
std::string SampleFolder();

}  // namespace velmo::service
