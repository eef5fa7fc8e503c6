/*
** Message boxes and text decoding. See message_box.h.
*/
#include "message_box.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QGuiApplication>
#include <QStringDecoder>

#include <algorithm>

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

/* `text` with each line break inside a sentence made a space (after a line
   that ends in none of ".?!:" and starts with no tab, before a line that is
   not empty and starts with no tab), when a line of it is wider than
   `wrapWidth` in `metrics`: the box wraps it then, and a sentence broken by
   hand as well reads as "before the suffix / to assure / compatibility". */
QString JoinedWhereItWraps(const QString &text, const QFontMetrics &metrics, int wrapWidth)
{
    QStringList lines = text.split('\n');
    const bool wraps = std::any_of(lines.begin(), lines.end(),
                                   [&](const QString &line) { return metrics.horizontalAdvance(line) > wrapWidth; });
    if (!wraps)
        return text;
    for (qsizetype i = 0; i + 1 < lines.size();) {
        const QString &line = lines[i], &next = lines[i + 1];
        const bool inside = !line.isEmpty() && !line.startsWith('\t') && !QString(".?!:").contains(line.back()) &&
                            !next.isEmpty() && !next.startsWith('\t');
        if (inside) {
            lines[i] += ' ' + next;
            lines.removeAt(i + 1);
        } else {
            ++i;
        }
    }
    return lines.join('\n');
}

/* The width beyond which a message box wraps its text on `screen` (as
   QMessageBox does: half the screen, 500 pixels at most), less its icon's room. */
int WrapWidth(const QScreen *screen)
{
    const int screenWidth = screen ? screen->availableGeometry().width() : 1024;
    return std::min(screenWidth / 2, 500) - 80;
}

int run(QWidget *parent, const QString &title, const QString &text, MessageIcon icon,
        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
        const QString &checkBoxText = {}, bool *checked = nullptr)
{
    QString whole = text;
    whole.replace("\r\n", "\n");
    const QString shortened = ShortenLongWords(whole);
    QMessageBox box(iconOf(icon), title, shortened, buttons, parent);
    if (shortened != whole)
        box.setDetailedText(whole); // the whole path, under "Show Details..."
    box.setText(JoinedWhereItWraps(shortened, box.fontMetrics(),
                                   WrapWidth(parent ? parent->screen() : QGuiApplication::primaryScreen())));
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
