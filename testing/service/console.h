#pragma once
// Commands typed on the service's standard input, so that a person can make the service send what
// a client must handle (see Help()).
#include <string>

#include "testing/service/features.h"
#include "testing/service/service.h"

namespace velmo::service {

class Console {
public:
    explicit Console(Service& service) : service_(service) {}
    // Runs one command line; the answer to print.
    std::string Run(const std::string& line);
    static const char* Help();

private:
    Service& service_;
    FeatureConfig config_;  // what the console configured so far
};

}  // namespace velmo::service
