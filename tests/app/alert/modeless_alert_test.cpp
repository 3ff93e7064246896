#include "app/alert/modeless_alert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "app/peers/peer_ask.h"
#include "core/manual_queue.h"
#include "tests/support/recording_alerts.h"

namespace qel::app {
namespace modeless_alert_test {

using tavrin::test::RecordedWindow;
using tavrin::test::RecordingWindow;

class AlertsTest : public ::testing::Test {
 protected:
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  // The test plays the main queue's thread.
  tavrin::OnManualQueue onMain{*main};
  std::shared_ptr<ModelessAlerts> alerts = ModelessAlerts::make(main, [this](const AlertContent& content) {
    windows.push_back(std::make_shared<RecordedWindow>());
    windows.back()->content = content;
    return std::make_unique<RecordingWindow>(windows.back());
  });
  void show(AlertContent content, ModelessAlerts::Options options = {}) {
    alerts->show(std::move(content), std::move(options), [this](int response) {
      // Every answer comes after its alert left the list.
      answers.push_back(response);
      openWhenAnswered.push_back(alerts->open().size());
    });
  }
  static AlertContent buttons(std::vector<std::string> titles) {
    AlertContent content{"Question", "More", AlertContent::Style::warning, {}};
    for (auto& title : titles) content.buttons.push_back({std::move(title)});
    return content;
  }

  std::vector<std::shared_ptr<RecordedWindow>> windows;
  std::vector<int> answers;
  std::vector<size_t> openWhenAnswered;
};

TEST_F(AlertsTest, ButtonsAnswerByTheirPlace) {
  show(buttons({}));
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0]->content.buttons, (std::vector<AlertContent::Button>{{"OK"}}));
  windows[0]->handlers.pressed(0);
  EXPECT_EQ(answers, std::vector<int>{1000});
  EXPECT_TRUE(windows[0]->out);

  for (size_t index = 0; index < 3; ++index) {
    show(buttons({"One", "Two", "Three"}));
    windows.back()->handlers.pressed(index);
  }
  EXPECT_EQ(answers, (std::vector<int>{1000, 1000, 1001, 1002}));
  EXPECT_EQ(openWhenAnswered, (std::vector<size_t>{0, 0, 0, 0}));
}

TEST_F(AlertsTest, EscapeAnswersOnlyWhenArmed) {
  show(buttons({"Keep", "Regenerate"}), {.escape = 1001});
  show(buttons({"Later"}));
  EXPECT_FALSE(windows[1]->handlers.escape());
  EXPECT_TRUE(answers.empty());
  EXPECT_FALSE(windows[1]->out);
  EXPECT_TRUE(windows[0]->handlers.escape());
  EXPECT_EQ(answers, std::vector<int>{1001});
  // A late Escape or press finds the alert finished.
  EXPECT_FALSE(windows[0]->handlers.escape());
  windows[0]->handlers.pressed(0);
  EXPECT_EQ(answers, std::vector<int>{1001});
  EXPECT_EQ(alerts->open().size(), 1u);
}

TEST_F(AlertsTest, TimeOutAnswersOnceInVirtualTime) {
  show(buttons({"No", "Yes"}), {.escape = 1000, .timeout = 120.0, .timeoutAnswer = 1000});
  main->advance(119.9);
  EXPECT_TRUE(answers.empty());
  main->advance(0.1);
  EXPECT_EQ(answers, std::vector<int>{1000});
  EXPECT_TRUE(windows[0]->out);

  // A press and the time-out together: one answer.
  show(buttons({"No", "Yes"}), {.timeout = 5.0, .timeoutAnswer = 1000});
  main->advance(4.9);
  windows[1]->handlers.pressed(1);
  main->advance(1);
  EXPECT_EQ(answers, (std::vector<int>{1000, 1001}));
}

TEST_F(AlertsTest, AnOpenIdentifierAbsorbsTheSecondAlert) {
  int second = 0;
  show(buttons({"Keep", "Regenerate"}), {.id = "regenerate", .escape = 1001});
  alerts->show(buttons({"Keep", "Regenerate"}), {.id = "regenerate", .escape = 1001}, [&](int) { ++second; });
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0]->fronted, 2);
  windows[0]->handlers.pressed(1);
  EXPECT_EQ(answers, std::vector<int>{1001});
  EXPECT_EQ(second, 0);

  // Once answered, the same question may be asked again, also from its own answer.
  alerts->show(buttons({"A"}), {.id = "again"}, [&](int) {
    alerts->show(buttons({"B"}), {.id = "again"}, [&](int response) { answers.push_back(response); });
  });
  windows.back()->handlers.pressed(0);
  ASSERT_EQ(windows.size(), 3u);
  windows.back()->handlers.pressed(0);
  EXPECT_EQ(answers, (std::vector<int>{1001, 1000}));

  // Alerts without an identifier are never merged.
  show(buttons({"A"}));
  show(buttons({"A"}));
  EXPECT_EQ(alerts->open().size(), 2u);
  windows[4]->handlers.pressed(0);
  windows[3]->handlers.pressed(0);
  EXPECT_EQ(answers.size(), 4u);
  EXPECT_TRUE(alerts->open().empty());
}

// --- The share question ---

class PeerAskTest : public AlertsTest {
 protected:
  // The test plays the main queue the question belongs to.
  tavrin::OnManualQueue onMain{*main};
  std::shared_ptr<PeerAsk> ask = PeerAsk::make(alerts, main);
  std::vector<std::pair<std::string, bool>> shared;
  void question(const std::string& name) {
    ask->ask(name, [this, name](bool yes) { shared.emplace_back(name, yes); });
  }
};

TEST_F(PeerAskTest, TheQuestionReadsAsTheUserSeesIt) {
  question("Studio <b>Mac</b>");
  EXPECT_TRUE(windows.empty()) << "shown one main-queue turn later";
  main->runDue();
  ASSERT_EQ(windows.size(), 1u);
  const auto& content = windows[0]->content;
  EXPECT_EQ(content.message, "Studio <b>Mac</b> とクリップボードを分け合いますか？");
  EXPECT_EQ(content.informative,
            "iPhone から頼まれました。このパソコンでコピーしたものが Studio <b>Mac</b> の一覧に並び、Studio <b>Mac</b> "
            "のものがこちらに並びます。画面の操作はできません。");
  EXPECT_EQ(content.buttons, (std::vector<AlertContent::Button>{{"やめる", false}, {"分け合う", true}}));
}

TEST_F(PeerAskTest, OneQuestionAtATimeEachWithItsOwnTimeOut) {
  question("Studio");
  question("Attic");
  main->runDue();
  ASSERT_EQ(windows.size(), 1u);
  main->advance(100);
  windows[0]->handlers.pressed(1);
  EXPECT_EQ(shared, (std::vector<std::pair<std::string, bool>>{{"Studio", true}}));
  main->runDue();
  ASSERT_EQ(windows.size(), 2u);
  // The second question's 120 s start when it shows.
  main->advance(119);
  EXPECT_EQ(shared.size(), 1u);
  main->advance(1);
  EXPECT_EQ(shared, (std::vector<std::pair<std::string, bool>>{{"Studio", true}, {"Attic", false}}));
  EXPECT_TRUE(alerts->open().empty());
  // Answered, the same host may be asked about again.
  question("Studio");
  main->runDue();
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_TRUE(windows[2]->handlers.escape());
  main->runDue();
  EXPECT_EQ(shared.back(), (std::pair<std::string, bool>{"Studio", false}));
}

// Asking again and again about one Veru, shown or waiting, is one question
// whose answer all of them hear; asking about another still waits its turn.
TEST_F(PeerAskTest, RepeatedQuestionsAboutOneVeruAreOne) {
  std::vector<std::pair<std::string, bool>> heard;
  auto asking = PeerAsk::asking(ask);
  for (int i = 0; i < 2000; ++i)
    asking("id-studio", "Studio", [&heard](bool yes) { heard.emplace_back("Studio", yes); });
  asking("id-attic", "Attic", [&heard](bool yes) { heard.emplace_back("Attic", yes); });
  for (int i = 0; i < 5; ++i) asking("id-attic", "Attic", [&heard](bool yes) { heard.emplace_back("Attic", yes); });
  main->runDue();
  ASSERT_EQ(windows.size(), 1u);
  windows[0]->handlers.pressed(1);
  EXPECT_EQ(heard.size(), 2000u);
  EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), [](const auto& each) { return each.second; }));
  // One asked while it is shown joins it too.
  main->runDue();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[1]->content.message, "Attic とクリップボードを分け合いますか？");
  asking("id-attic", "Attic", [&heard](bool yes) { heard.emplace_back("Attic", yes); });
  main->runDue();
  EXPECT_EQ(windows.size(), 2u);
  windows[1]->handlers.pressed(0);
  EXPECT_EQ(heard.size(), 2007u);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), std::pair<std::string, bool>{"Attic", false}), 7);
  main->runDue();
  EXPECT_EQ(windows.size(), 2u);
  EXPECT_TRUE(alerts->open().empty());
}

TEST_F(PeerAskTest, OnlyTheShareButtonSaysYes) {
  for (const size_t button : {0u, 1u}) {
    question("Den");
    main->runDue();
    windows.back()->handlers.pressed(button);
  }
  EXPECT_EQ(shared, (std::vector<std::pair<std::string, bool>>{{"Den", false}, {"Den", true}}));
}

using AlertsDeathTest = AlertsTest;

TEST_F(AlertsDeathTest, ACallOffTheMainQueueStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(std::thread([this] { show(buttons({"OK"})); }).join(), "runs off its queue main");
  EXPECT_DEATH(std::thread([this] { alerts->open(); }).join(), "runs off its queue main");
}

}  // namespace modeless_alert_test
}  // namespace qel::app
