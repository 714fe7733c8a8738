// The program killed outright (kill -9) in the middle of continuous saves: after a restart the
// store must still decrypt and hold an acknowledged state, with its activity trail in step.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "../support/headless_process.h"
#include "../support/http_client.h"
#include "../support/temp_env.h"

namespace halvane::testing {
namespace {

using json = nlohmann::json;

json call(HeadlessProcess& app, const std::string& action, const json& body) {
  HttpReply r = apiCall(app.port(), app.token(), action, body.dump());
  json j = json::parse(r.body, nullptr, false);
  if (r.status != 200 || j.is_discarded() || !j.value("ok", false)) {
    throw std::runtime_error(action + " failed: " + r.body);
  }
  return j;
}

TEST(StoreCrash, KillDuringContinuousSavesKeepsAnAcknowledgedState) {
  TempDir root;
  HeadlessProcess::Options options;
  options.root = root.path();
  std::string patientId, assessmentId;
  long acknowledged = 0;  // the counter of the last save the server confirmed
  {
    auto app = HeadlessProcess::start(options);
    patientId = call(app, "save_patient", {{"first", "Crash"}, {"last", "Test"}})["id"];
    assessmentId = call(app, "save_assessment", {{"patientId", patientId}, {"values", {{"M0016", "0"}}}})["id"];
    app.stop();
  }
  std::mt19937 random(12345);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto app = HeadlessProcess::start(options);
    std::atomic<long> confirmed = acknowledged;
    std::atomic<bool> stopped = false;
    std::thread saver([&] {
      // One save after another, as fast as the server answers, until the server is gone.
      for (long n = acknowledged + 1; !stopped; ++n) {
        try {
          call(app, "save_assessment",
               {{"id", assessmentId}, {"patientId", patientId}, {"values", {{"M0016", std::to_string(n)}}}});
        } catch (const std::exception&) {
          return;
        }
        confirmed = n;
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 200));
    ::kill(app.pid(), SIGKILL);
    EXPECT_EQ(app.wait(std::chrono::milliseconds(5000)), 128 + SIGKILL);
    stopped = true;
    saver.join();
    ASSERT_GT(confirmed.load(), acknowledged) << "no save was confirmed before the kill";
    acknowledged = confirmed;

    auto again = HeadlessProcess::start(options);
    json state = call(again, "get_state", json::object())["data"];
    ASSERT_EQ(state["assessments"].size(), 1u);
    const long stored = std::stol(state["assessments"][0]["values"]["M0016"].get<std::string>());
    // The save in flight at the kill may or may not have reached the disk; nothing older may win.
    EXPECT_TRUE(stored == acknowledged || stored == acknowledged + 1) << stored << " vs " << acknowledged;
    long saves = 0;
    for (const auto& entry : state["audit"]) saves += entry["action"] == "assessment_saved" ? 1 : 0;
    EXPECT_EQ(saves, stored + 1) << "one trail entry per save on disk, the first one included";
    acknowledged = stored;
    again.stop();
  }
}

}  // namespace
}  // namespace halvane::testing
