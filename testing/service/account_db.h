#pragma once
// The account database's answers: server lookup and the three kinds of registration.
#include <cstdint>
#include <string>
#include <vector>

#include "testing/service/service.h"

namespace velmo::service {

// Answers one request path under "/tallyhub/template/". A registration that is accepted adds the
// account to accounts.
std::string AnswerDatabase(const std::string& target, std::vector<Account>& accounts,
                           const std::string& registrationKey, uint16_t sessionPort);

// Decodes a query value: "%41" becomes 'A'.
std::string PercentDecode(const std::string& text);

}  // namespace velmo::service
