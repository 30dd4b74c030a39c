/*
 * Exercises the account database by two routes. Registration calls AnswerDatabase directly on a
 * local account list, with payloads enciphered by the service's own TripleKey, so no socket is
 * involved. Lookup starts a real Service, sends plain GET requests over loopback and then checks
 * what the service recorded.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testing/service/account_db.h"
#include "testing/service/bytes.h"
#include "testing/service/service.h"
#include "testing/service/service_crypto.h"

using namespace velmo::service;

namespace {

const std::string kKey = "Vq7Lm2Xc9Rt4Kp1";

// Builds a registration payload the way a client does: text, zero pad, pad count, word sum,
// enciphered, hex with the low nibble first.
std::string RegistrationHex(const std::string& text, const std::string& key = kKey) {
    Bytes data(text.begin(), text.end());
    // Pad is 1 to 8, never 0: 37 characters get 3 zeros, while 40 would get 8. The two 4-byte
    // trailers then keep the length a multiple of 8 (37 + 3 + 8 = 48), so Encrypt adds no padding
    // of its own.
    const uint32_t pad = 8 - text.size() % 8;
    data.resize(data.size() + pad, 0);
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < data.size(); i += 2) sum += Get16(&data[i]);
    Put32(data, pad);
    Put32(data, sum);
    TripleKey::Derive(key).Encrypt(data);
    static const char* digits = "0123456789ABCDEF";
    std::string hex;
    for (uint8_t b : data) {
        // Byte 0x2F becomes "F2".
        hex += digits[b & 0xF];
        hex += digits[b >> 4];
    }
    return hex;
}

// Reads until the peer closes the connection, so it blocks for as long as the service keeps it
// open. A failed connect gives an empty string.
std::string HttpGet(uint16_t port, const std::string& target) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return {};
    }
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    (void)!::send(fd, request.data(), request.size(), 0);
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0) answer.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return answer;
}

}  // namespace

TEST(AccountDbTest, RegistrationKinds) {
    struct Case {
        const char* path;
        std::string text;
        const char* expected;
    } cases[] = {
        {"regUserReqAn1.xml", "usrID=ann&password=pw&nick=Ann&email=", "<register userID=\"ann\"/>"},
        {"regUserReqAn1.xml", "usrID=ann&password=pw&nick=Ann&email=", "<register userID=\"ann\"/>"},  // same again
        {"regUserReqAn1.xml", "usrID=ann&password=other&nick=Ann&email=", "<register result=\"taken\"/>"},
        {"regUserReqAnG.xml",
         "usrID=ann&password=other&nick=A&email=", "<register result=\"taken\" optionalIDs=\"ann1,ann2\"/>"},
        {"regUserReqAnE.xml", "usrID=bob&password=p&w&nick=&email=b@x", "<register userID=\"bob\" nickname=\"bob\"/>"},
    };
    // Shared by all the cases, so their order matters: the first row creates ann, the second
    // repeats it and succeeds, and the third is refused for its different password.
    std::vector<Account> accounts;
    for (const Case& c : cases) {
        const std::string target = std::string("/tallyhub/template/") + c.path + "?data=" + RegistrationHex(c.text);
        EXPECT_EQ(AnswerDatabase(target, accounts, kKey, 8080), c.expected) << c.text;
    }
    // Only ann and bob were added; the repeat and the refusals left no entry. Bob's password holds
    // an '&', so splitting the text at each '&' would cut it short.
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[1].password, "p&w");

    const std::string wrongKey =
        "/tallyhub/template/regUserReqAn1.xml?data=" + RegistrationHex("usrID=x&password=y&nick=z&email=", "other");
    EXPECT_EQ(AnswerDatabase(wrongKey, accounts, kKey, 8080), "<register result=\"bad request\"/>");
}

TEST(AccountDbTest, LookupOverHttpNamesTheSessionPortInHex) {
    // Both ports default to 0, so the system picks free ones and the expected text must be built
    // after Start.
    Service service(Config{});
    ASSERT_TRUE(service.Start());
    const std::string answer = HttpGet(
        service.HttpPort(), "/tallyhub/template/genGetPCServerA11.xml?imeiPar=1&versionPar=2050001&userPar=ann");
    char expected[64];
    // Upper-case hex without leading zeros: port 8080 would read 1F90.
    std::snprintf(expected, sizeof(expected), "server=\"127.0.0.1:%X\"", service.SessionPort());
    EXPECT_NE(answer.find("200 OK"), std::string::npos);
    EXPECT_NE(answer.find(expected), std::string::npos) << answer;

    HttpGet(service.HttpPort(), "/stat?EventId=70&UserId=ann");
    EXPECT_EQ(service.StatisticsQueries(), std::vector<std::string>{"EventId=70&UserId=ann"});
    // Still one: the statistics request is not counted as a database request.
    EXPECT_EQ(service.DatabaseRequests().size(), 1u);
}
