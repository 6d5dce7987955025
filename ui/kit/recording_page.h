#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/kit/page.h"

namespace kavrel::kit {

// The page of view tests: records what the kit sends and answers dialogs as the test scripted them
// (yes to confirm, nothing to prompt and file picking, unless told otherwise).
class RecordingPage final : public Page {
public:
    void apply(const Batch& batch) override { batches.push_back(batch); }
    void confirm(const std::string& text, std::function<void(bool)> done) override;
    void prompt(const std::string& text, std::function<void(std::optional<std::string>)> done) override;
    void pickFile(const std::string& accept, std::function<void(std::optional<PickedFile>)> done) override;
    void setSkin(const std::string& skinId) override { skins.push_back(skinId); }
    void setLanguage(const std::string& code, const DialogLabels& labels) override {
        languages.emplace_back(code, labels);
    }
    void log(const std::string& text) override { logs.push_back(text); }

    std::vector<Batch> batches;
    std::vector<std::string> confirmTexts;
    std::vector<std::string> promptTexts;
    std::vector<std::string> skins;
    std::vector<std::pair<std::string, DialogLabels>> languages;
    std::vector<std::string> logs;

    std::deque<bool> confirmAnswers;
    std::deque<std::optional<std::string>> promptAnswers;
    std::deque<std::optional<PickedFile>> fileAnswers;
};

}
