// A test fixture for the player's own paths: a six-second tone made once for the suite, and a
// player on the silent device (English texts) around every test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "i18n/strings.h"
#include "support/media.h"
#include "support/player_env.h"

namespace tl::test {

class ToneOnSilentPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new testmedia::TempFolder();
        tone_ = testmedia::make_tone(folder_->path, "tone.wav", 6.0, "");
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(tone_.empty());
        ASSERT_TRUE(start_player_env(env_));
        set_language("en");
    }
    void TearDown() override {
        stop_player_env(env_);
        reset_strings();
    }
    PlayerEnv env_;
    static inline testmedia::TempFolder* folder_ = nullptr;
    static inline std::string tone_;
};

}  // namespace tl::test
