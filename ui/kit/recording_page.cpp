/*
 * Answers dialogs from the front of queues that a test fills beforehand, and falls back to a
 * default once a queue is empty.
 */
#include "ui/kit/recording_page.h"

namespace kavrel::kit {

void RecordingPage::confirm(const std::string& text, std::function<void(bool)> done) {
    confirmTexts.push_back(text);
    bool answer = true;
    if (!confirmAnswers.empty()) {
        answer = confirmAnswers.front();
        confirmAnswers.pop_front();
    }
    // Runs before confirm returns. The answer is already off the queue, so a further question
    // asked inside done gets the next one.
    done(answer);
}

void RecordingPage::prompt(const std::string& text, std::function<void(std::optional<std::string>)> done) {
    promptTexts.push_back(text);
    std::optional<std::string> answer;
    if (!promptAnswers.empty()) {
        answer = promptAnswers.front();
        promptAnswers.pop_front();
    }
    done(answer);
}

// The accept filter is neither recorded nor applied.
void RecordingPage::pickFile(const std::string&, std::function<void(std::optional<PickedFile>)> done) {
    std::optional<PickedFile> answer;
    if (!fileAnswers.empty()) {
        answer = fileAnswers.front();
        fileAnswers.pop_front();
    }
    done(answer);
}

}
