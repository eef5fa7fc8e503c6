/*
** The one road from the conversion engine to whatever front end runs it (the
** main window, the batch program, the tests): message boxes and questions, the
** available list with its check marks, the converted list, the progress bar
** and the status text. The engine never shows anything itself.
**
** All texts are the engine's 8-bit bytes: values are Windows-1252, paths are the
** file system's own bytes; a front end decodes them for display.
**
** Usage:
**     class Window : public ConversionHost { ... };
**     Window w;  ConvertCsvFiles(values, w);
*/
#pragma once

#include <string>

/* The icon of a message box. */
enum class MessageIcon { Information, Question, Warning, Error };

/* The questions the engine asks. A front end that answers without a user
   answers by kind; titles are texts to show, and may change. */
enum class QuestionKind {
    Overwrite,   /* "Overwrite file?": may the new file replace what stands at the target path */
    StarSuffix,  /* may a suffix such as ", JR." stay part of a star's name (text holds v1 values) */
};

/* What a run waits for: another conversion's hold on the v1 data source (while
   the driver reads one file), on the conversion log (a whole run), the second
   reader of a v1 data file, still reading when the driver is done, or the
   driver, still reading when the second reader's values are stored. */
enum class WaitKind { DataSource, Log, SecondReader, Driver };

/* The messages a front end must tell apart from the rest (Notice): each says
   that something of a file or of the log was lost or changed. */
enum class MessageKind {
    Notice,           /* any other message: an outcome, an error, information */
    RecordsNotStored, /* records the engine refused are missing from a file */
    ValuesChanged,    /* stored values differ from the v1 values, or may be cut */
    LogIncomplete,    /* lines the conversion log could not take */
};

class ConversionHost {
public:
    virtual ~ConversionHost() = default;

    /* A modal message box with one OK button; returns when it is closed. */
    virtual void ShowMessage(MessageKind kind, const std::string &title, const std::string &text,
                             MessageIcon icon) = 0;
    /* The same for a Notice. */
    void ShowMessage(const std::string &title, const std::string &text, MessageIcon icon)
    {
        ShowMessage(MessageKind::Notice, title, text, icon);
    }

    /* A modal box with the buttons Yes and No; true for Yes. `defaultYes` names
       the button that Enter (or a front end without a user) takes. */
    virtual bool AskYesNo(QuestionKind kind, const std::string &title, const std::string &text, MessageIcon icon,
                          bool defaultYes) = 0;

    /* A file of the available list is taken up (its index): an answer that a
       front end gives to every such question of a file ends here. */
    virtual void FileStarted(int) {}
    /* The available list: number of items, an item's text (a full path), its
       check mark, and clearing or setting that check mark. */
    virtual int AvailableCount() const = 0;
    virtual std::string AvailableItem(int index) const = 0;
    virtual bool AvailableChecked(int index) const = 0;
    virtual void SetAvailableChecked(int index, bool checked) = 0;
    /* False for an item that did not exist when it was listed (a name typed
       on a command line); a window lists only what it finds. */
    virtual bool AvailableExistedWhenListed(int) const { return true; }

    /* The converted list: a new last line; enabling the list at a run's end. */
    virtual void AddConvertedLine(const std::string &line) = 0;
    virtual void EnableConvertedList() = 0;

    /* The progress bar (0 to 100) and status-bar field 0. Called often during a
       run: a front end may throttle what it repaints. */
    virtual void SetProgress(int percent) = 0;
    virtual void SetStatusText(const std::string &text) = 0;

    /* The run waits for another conversion to let go of what they share;
       `text` says so. Called again and again while the wait lasts (every 10 to
       100 ms, as the wait's kind goes); false
       gives the wait up, and the run goes on as for a data source or log it
       cannot open. By default the text is the status text, and the wait lasts
       until a stop is requested. */
    virtual bool KeepWaiting(WaitKind, const std::string &text)
    {
        SetStatusText(text);
        return !StopRequested();
    }

    /* True once the user asked the run to stop (an interrupt). The run then
       finishes the statement at hand, gives up the file it converts (the target
       stays as it was; the log says it was interrupted), writes the log's
       closing lines and returns. A front end that cannot be interrupted keeps
       the default. */
    virtual bool StopRequested() const { return false; }
};
