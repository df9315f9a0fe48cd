#pragma once
// Reusable test doubles for the player's models.

#include "player/controls/host.h"

#include <string>
#include <vector>

namespace vl::test {

// Records what the logic asked the windowing side to do.
class FakeHost : public Host {
public:
    void showMessage(const std::string& text) override { messages.push_back(text); }
    // Recorded with the other messages: to the operator they look the same.
    void notify(const std::string& text) override { messages.push_back(text); }
    void showSystemError(const std::string& text) override { systemErrors.push_back(text); }
    void showFileError(const std::string& text) override { fileErrors.push_back(text); }
    void closeMainWindow() override { ++closeRequests; }

    std::vector<std::string> messages;
    std::vector<std::string> systemErrors;
    std::vector<std::string> fileErrors;
    int closeRequests = 0;
};

} // namespace vl::test
