/*
** Message boxes and text decoding. See message_box.h.
*/
#include "message_box.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

QMessageBox::Icon iconOf(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

/* `text` with each run of more than kLongestWord characters without a space
   (a deep path) shortened in its middle to its first and last characters and
   "…": such a run cannot wrap, and a box of forty lines of one path hides the
   reason after it. */
constexpr int kLongestWord = 90;
QString ShortenLongWords(const QString &text)
{
    static const QRegularExpression longWord(QString("\\S{%1,}").arg(kLongestWord + 1));
    QString shortened = text;
    QRegularExpressionMatch match;
    for (qsizetype from = 0; (match = longWord.match(shortened, from)).hasMatch();) {
        const QString word = match.captured();
        const QString kept = word.left(kLongestWord / 3) + QChar(0x2026) + word.right(kLongestWord * 2 / 3 - 1);
        shortened.replace(match.capturedStart(), word.size(), kept);
        from = match.capturedStart() + kept.size();
    }
    return shortened;
}

int run(QWidget *parent, const QString &title, const QString &text, MessageIcon icon,
        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
        const QString &checkBoxText = {}, bool *checked = nullptr)
{
    QString whole = text;
    whole.replace("\r\n", "\n");
    const QString shown = ShortenLongWords(whole);
    QMessageBox box(iconOf(icon), title, shown, buttons, parent);
    if (shown != whole)
        box.setDetailedText(whole); // the whole path, under "Show Details..."
    box.setDefaultButton(defaultButton);
    box.setObjectName("messageBox");
    if (!checkBoxText.isEmpty())
        box.setCheckBox(new QCheckBox(checkBoxText, &box));
    const int pressed = box.exec();
    if (checked)
        *checked = box.checkBox() && box.checkBox()->isChecked();
    return pressed;
}

} // namespace

void ShowMessageBox(QWidget *parent, const QString &title, const QString &text, MessageIcon icon)
{
    run(parent, title, text, icon, QMessageBox::Ok, QMessageBox::Ok);
}

bool AskMessageBox(QWidget *parent, const QString &title, const QString &text, MessageIcon icon, bool defaultYes,
                   const QString &checkBoxText, bool *checked)
{
    return run(parent, title, text, icon, QMessageBox::Yes | QMessageBox::No,
               defaultYes ? QMessageBox::Yes : QMessageBox::No, checkBoxText, checked) == QMessageBox::Yes;
}

QString FromWindows1252(const std::string &bytes)
{
    QStringDecoder decode("windows-1252");
    return decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

QString FromLocal8Bit(const std::string &bytes)
{
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string ToLocal8Bit(const QString &text)
{
    return text.toLocal8Bit().toStdString();
}
