// The scripted demo end to end, as scripts/demo runs it headless, and the script reader.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "testing/demo/script_player.h"
#include "testing/support/temp_root.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Width and height from a PNG's header; 0x0 when the file is no PNG.
std::pair<int, int> PngSize(const std::string& path) {
    const std::string bytes = ReadAll(path);
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    const auto be32 = [&](size_t at) {
        int value = 0;
        for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    return {be32(16), be32(20)};
}

TEST(DemoScriptTest, ReadsEveryStepAndNamesTheLineOfABadOne) {
    std::vector<demo::Step> steps;
    std::string error;
    ASSERT_TRUE(
        demo::ParseScript("# a comment\n\nwait Account setup\ntype #101 al ice \n tap Ok\nkey F2\n"
                          "chat bob\nshot 01-x\nfield 2 secret\nhand-over\nexit\n",
                          steps, error))
        << error;
    ASSERT_EQ(steps.size(), 9u);
    EXPECT_EQ(steps[0].target, "Account setup");
    EXPECT_EQ(steps[1].target, "#101");
    EXPECT_EQ(steps[1].text, "al ice");
    EXPECT_EQ(steps[1].line, 4);
    EXPECT_EQ(steps[2].op, "tap");
    EXPECT_EQ(steps[6].target, "2");
    EXPECT_EQ(steps[6].text, "secret");

    const struct {
        const char* script;
        const char* error;
    } bad[] = {
        {"wait\n", "line 1"},          // nothing to wait for
        {"\ntype 101 x\n", "line 2"},  // a field is a control id
        {"type #101\n", "line 1"},     // nothing to type
        {"field 0 x\n", "line 1"},     // fields count from 1
        {"field first x\n", "line 1"},
        {"key SPACEBAR\n", "line 1"},      // no such key
        {"tap Ok\nswipe up\n", "line 2"},  // no such step
        {"exit now\n", "line 1"},
        {"connection-menu group\n", "line 1"},  // it takes nothing
        {"tab-frames\n", "line 1"},             // the shots need a name
    };
    for (const auto& c : bad) {
        steps.clear();
        error.clear();
        EXPECT_FALSE(demo::ParseScript(c.script, steps, error)) << c.script;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.script << " gave " << error;
    }
}

// Two clients sign in against the loopback service, see each other, chat both ways and call; a third
// on simulated networks shows the connection screens. Every shot is a picture of the screen and
// shows what the step was about.
TEST(DemoSessionTest, AliceAndBobSignInSeeEachOtherChatAndCall) {
    velmo::test::TempRoot folder;
    const std::string shots = folder.Path() + "/shots";
    const std::string work = folder.Path() + "/roots";
    const pid_t pid = fork();
    if (pid == 0) {
        execl(VELMO_DEMO, VELMO_DEMO, "--shots", shots.c_str(), "--work", work.c_str(), "--limit", "80",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // The session ends its clients at its own limit; this bound only catches the session itself.
    int status = 0;
    if (!velmo::test::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 100000)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the demo session never ended";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadAll(shots + "/alice-failed.txt") << ReadAll(shots + "/bob-failed.txt")
                                      << ReadAll(shots + "/carol-failed.txt");

    const struct {
        const char* shot;
        std::vector<std::string> shows;
    } expected[] = {
        {"alice-01-sign-in", {"Login into your account", "alice", "******"}},
        {"alice-01-services", {"Services configuration"}},
        {"alice-02-buddies", {"Buddies", "Bob - online", "Tips"}},
        {"alice-02-addon-page", {"[Tips]", "Tip of the day"}},
        {"alice-02-addons", {"[Add-ons]", "Tips"}},
        {"bob-02-buddies", {"Buddies", "Alice - online"}},
        {"bob-03-chat-tab-0", {"Buddies", "Alice - online"}},
        {"bob-03-chat-tab-1", {"Buddies", "Alice - online"}},
        {"bob-03-chat", {"Alice: Hi Bob, this is Alice."}},
        {"alice-03-chat", {"Bob: Hi Alice!"}},
        {"bob-04-ringing", {"Alice", "Ringing..."}},
        {"alice-04-file-sent", {"Transfers", "Done"}},
        {"alice-05-call", {"Bob", "Call in progress..."}},
        {"bob-05-call-ended", {"Call ended"}},
        {"alice-06-history", {"History", "Bob"}},
        {"alice-08-call-type", {"History", "+4930111", "Bob"}},
        {"bob-06-alice-left", {"Alice - offline"}},
        // Carol's phone with its Wi-Fi card: the three connection screens.
        {"carol-01-choice", {"Search for WLAN...", "Home", "Internet"}},
        {"carol-02-group", {"ActiveSync", "Home"}},
        {"carol-03-priority", {"WiFi first", "WiFi only", "Cell first", "Cell only", "Always ask"}},
    };
    for (const auto& e : expected) {
        const std::string base = shots + "/" + e.shot;
        EXPECT_EQ(PngSize(base + ".png"), std::make_pair(240, 320)) << e.shot;
        const std::string text = ReadAll(base + ".txt");
        for (const std::string& line : e.shows)
            EXPECT_NE(text.find(line), std::string::npos) << e.shot << " lacks " << line << ":\n" << text;
    }
    // The chat tab's two frames are two different pictures.
    EXPECT_NE(ReadAll(shots + "/bob-03-chat-tab-0.png"), ReadAll(shots + "/bob-03-chat-tab-1.png"));
    // The home screen beside the client: the tile installed and painted, as a picture of the screen.
    EXPECT_EQ(PngSize(shots + "/alice-07-home-screen.png"), std::make_pair(240, 320));
    // The file Alice sent is in Bob's downloads, byte for byte.
    EXPECT_EQ(ReadAll(work + "/bob/Program Files/Velmo/Downloads/notes.txt"),
              ReadAll(work + "/alice/My Documents/notes.txt"));
    EXPECT_FALSE(ReadAll(work + "/alice/My Documents/notes.txt").empty());
    // The password typed in never reaches a file.
    for (const auto& entry : std::filesystem::directory_iterator(shots)) {
        if (entry.path().extension() == ".txt") {
            EXPECT_EQ(ReadAll(entry.path()).find("secret"), std::string::npos) << entry.path();
        }
    }
    // The service saw each chat message ("I"), Bob answer the call ("O") and Alice hang up ("H").
    const std::string service = ReadAll(shots + "/service.txt");
    std::map<std::string, std::set<std::string>> sent;
    std::istringstream lines(service);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string user, word;
        words >> user;
        while (words >> word) sent[user].insert(word);
    }
    const std::pair<const char*, const char*> messages[] = {
        {"alice:", "I"}, {"bob:", "I"}, {"bob:", "O"}, {"alice:", "H"}};
    for (const auto& [user, message] : messages)
        EXPECT_EQ(sent[user].count(message), 1u) << user << " " << message << "\n" << service;
}

}  // namespace
