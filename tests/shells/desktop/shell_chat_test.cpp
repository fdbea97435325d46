// The shell's share of the chat line: `--chat` opens it typed, a paste types into it, and a
// line said without a link leaves its note in the chat.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/suite/suite.h"
#include "shells/desktop/shell.h"
#include "tests/shells/desktop/asset_folder.h"

namespace zoket::shell_chat_tests {

namespace fs = std::filesystem;

// A shell started without a window, port or pairing, keeping its files in the test's folder.
struct Chatting {
  Shell shell;
  int code = 0;
  explicit Chatting(std::vector<std::string> words) {
    const fs::path data =
        fs::path(::testing::TempDir()) / ("shell_chat_data-" + std::to_string(::getpid()));
    ::setenv("APPDATA", data.c_str(), 1);
    std::vector<std::string> all = {"--assets", testing::assetFolder("shell_chat_assets"),
                                    "--no-listen", "--no-pair"};
    all.insert(all.end(), words.begin(), words.end());
    code = shell.start(all, "");
  }
  ~Chatting() {
    shell.stop();
    ::unsetenv("APPDATA");
  }
  vk::Suite& suite() { return *shell.world->suite; }
  std::string text(const char* entity) {
    const vk::Entity* e =
        entity != nullptr ? suite().chatScene.find(vk::fnv1a(entity)) : suite().chatField();
    const char* t = e != nullptr ? e->props.text(vk::fnv1a("text")) : nullptr;
    return t != nullptr ? t : "";
  }
};

TEST(ShellChat, chat_opens_the_line_with_its_text_and_a_paste_types_more) {
  Chatting s({"--chat", "hi"});
  ASSERT_EQ(s.code, -1);  // started, running on
  EXPECT_EQ(s.suite().chatBox.shown, 1);
  EXPECT_EQ(s.text(nullptr), "hi");
  s.shell.window.clipboard = [] { return std::string(" there"); };
  s.suite().queue({7, 0});
  s.shell.obey();
  EXPECT_EQ(s.text(nullptr), "hi there");
  s.shell.window.clipboard = [] { return std::string(); };
  s.suite().queue({7, 0});
  s.shell.obey();
  EXPECT_EQ(s.text(nullptr), "hi there");
}

TEST(ShellChat, a_line_said_without_a_link_leaves_a_note_in_the_chat) {
  Chatting s({"--chat", "hello"});
  ASSERT_EQ(s.code, -1);    // started, running on
  s.shell.scripted = true;  // wires the notes and starts no link
  s.shell.startOnline();
  s.suite().typeKey(vk::Suite::kChatReturn);
  s.shell.afterStep();
  EXPECT_EQ(s.text("status"),
            "Not connected to Zoket: this screen isn't added to anyone's yet, or it's offline.");
  EXPECT_EQ(s.text(nullptr), "");
}

}  // namespace zoket::shell_chat_tests
