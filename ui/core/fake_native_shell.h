#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/core/native_shell.h"

namespace kavrel {

class EventLoop;

// The native shell of view tests. Answers are posted to the loop, like the real host's.
class FakeNativeShell final : public NativeShell {
public:
    explicit FakeNativeShell(EventLoop& loop) : m_loop(loop) { }

    void appVersion(Completion<std::string> done) override;
    void isAutostartEnabled(Completion<bool> done) override;
    void enableAutostart(Completion<void> done) override;
    void disableAutostart(Completion<void> done) override;
    void checkForUpdate(Completion<std::optional<UpdateOffer>> done) override;
    void downloadAndInstallUpdate(const UpdateOffer& offer, Completion<void> done) override;
    void handOverToUpdate() override { ++handOvers; }
    void relaunch() override { ++relaunches; }

    Result<std::string> version = std::string("0.2.3");
    bool autostart = false;
    // Each check takes the next answer; the last one repeats.
    std::vector<Result<std::optional<UpdateOffer>>> updateAnswers{std::optional<UpdateOffer>()};
    Result<void> installAnswer;

    int checks = 0;
    std::vector<std::string> installed;
    int handOvers = 0;
    int relaunches = 0;

private:
    EventLoop& m_loop;
};

}
