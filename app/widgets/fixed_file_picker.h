#pragma once
// A file picker for tests: each pick takes the next queued answer (none when the queue is empty: a cancel) and
// records the extensions it was asked for. An answer over FilePicker::kMaxBytes fails as the dialog picker does.
//
//   auto picker = std::make_shared<FixedFilePicker>();
//   picker->answers.push_back(PickedFile{pngBytes, "me.png"});
//   FilePicker::setInstance(picker);

#include "widgets/file_picker.h"

#include <deque>
#include <vector>

class FixedFilePicker : public FilePicker {
public:
    std::deque<std::optional<PickedFile>> answers;
    std::vector<QStringList> asked;

    QCoro::Task<std::optional<PickedFile>> pick(QWidget* parent, QStringList extensions) override;
};
