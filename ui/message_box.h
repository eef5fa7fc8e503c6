/*
** The program's message boxes and the decoding of the engine's 8-bit texts.
**
** Usage:
**     ShowMessageBox(window, "Error", FromLocal8Bit(text), MessageIcon::Error);
**     bool yes = AskMessageBox(window, "Overwrite file?", text, MessageIcon::Question, false);
*/
#pragma once

#include "conversion_host.h"

#include <QString>

#include <string>

class QWidget;

/* A modal box with one OK button. "\r\n" in the text is a line break. */
void ShowMessageBox(QWidget *parent, const QString &title, const QString &text, MessageIcon icon);

/* A modal box with Yes and No; true for Yes. `defaultYes` names the default
   button. With `checkBoxText`, the box also holds that check box, off at
   first, and `*checked` says whether it was on when the box closed. */
bool AskMessageBox(QWidget *parent, const QString &title, const QString &text, MessageIcon icon, bool defaultYes,
                   const QString &checkBoxText = {}, bool *checked = nullptr);

/* v1 values are Windows-1252 bytes. */
QString FromWindows1252(const std::string &bytes);

/* Paths and texts holding paths are in the local 8-bit encoding. */
QString FromLocal8Bit(const std::string &bytes);
std::string ToLocal8Bit(const QString &text);
