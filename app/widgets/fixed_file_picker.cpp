/*
 * Answers each pick from the front of its queue, recording the asked extensions first.
 */
#include "widgets/fixed_file_picker.h"

QCoro::Task<std::optional<PickedFile>> FixedFilePicker::pick(QWidget*, QStringList extensions) {
    // Recorded before the queue check, so cancels are listed too.
    asked.push_back(std::move(extensions));
    if (answers.empty()) co_return std::nullopt;
    std::optional<PickedFile> answer = std::move(answers.front());
    answers.pop_front();
    // Refused before reading, as the dialog picker does.
    if (answer && answer->bytes.size() > kMaxBytes) throw FileTooLargeError(answer->bytes.size());
    co_return answer;
}
