/*
** Message boxes and text decoding. See message_box.h.
*/
#include "message_box.h"

#include <QCheckBox>
#include <QMessageBox>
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

int run(QWidget *parent, const QString &title, const QString &text, MessageIcon icon,
        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
        const QString &checkBoxText = {}, bool *checked = nullptr)
{
    QString shown = text;
    shown.replace("\r\n", "\n");
    QMessageBox box(iconOf(icon), title, shown, buttons, parent);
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
