/*
** Pieces the fuzz targets share: the engine loaded once, a host that answers
** every question from a list of bits and shows nothing, and a file made of the
** fuzzer's input.
*/
#pragma once

#include "conversion_host.h"
#include "shared_values.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/* Loads the SQLite engine once; aborts when it cannot. */
void LoadEngineOnce();

/* A host without a user: questions take their answer from `answers` in turn
   (then the box's default); messages are counted. */
class QuietHost : public ConversionHost {
public:
    std::vector<bool> answers;
    std::size_t asked = 0;
    std::vector<std::string> titles;
    std::vector<std::pair<std::string, bool>> items;

    using ConversionHost::ShowMessage;
    void ShowMessage(MessageKind, const std::string &title, const std::string &, MessageIcon) override
    {
        titles.push_back(title);
    }
    bool AskYesNo(QuestionKind, const std::string &title, const std::string &, MessageIcon, bool defaultYes) override
    {
        titles.push_back(title);
        const std::size_t i = asked++;
        return i < answers.size() ? answers[i] : defaultYes;
    }
    int AvailableCount() const override { return static_cast<int>(items.size()); }
    std::string AvailableItem(int index) const override { return items.at(index).first; }
    bool AvailableChecked(int index) const override { return items.at(index).second; }
    void SetAvailableChecked(int index, bool checked) override { items.at(index).second = checked; }
    void AddConvertedLine(const std::string &) override {}
    void EnableConvertedList() override {}
    void SetProgress(int) override {}
    void SetStatusText(const std::string &) override {}
};

/* A folder of its own for this process, made once: <tmp>/cfconvert-fuzz-<pid>. */
const std::string &ScratchFolder();

/*
** A fresh working folder for one run (ScratchFolder() + "/run", with a "data"
** target folder) holding the input as `sourceName`. Fills `values` and returns
** the source's path.
*/
std::string FreshRun(const std::string &sourceName, const uint8_t *data, std::size_t size, SharedValues &values);

/* A whole file's bytes; empty when it cannot be read. */
std::string ReadWholeFile(const std::string &path);

/* Writes bytes to a file, replacing it. */
void WriteBytes(const std::string &path, const uint8_t *data, std::size_t size);

/* The value a quoted text stands for: its doubled apostrophes single again.
   An apostrophe standing alone breaks the invariant. */
std::string Undoubled(const std::string &quoted);

/* Aborts with a message: an invariant was broken. */
[[noreturn]] void Broken(const std::string &what);
