#include "ui/Prompt.h"

#include "ui/AccessibleNames.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QUrl>
#include <QFileDialog>
#include <QMessageBox>
#include <deque>
#include <variant>

namespace kelvor::Prompt {

namespace {

struct FileAnswer {
    QString path;
    QString filter;
};
using Answer = std::variant<bool, FileAnswer, std::function<void(QDialog*)>>;

struct Script {
    bool on = false;
    std::deque<Answer> answers;
    QList<Shown> shown;
    QStringList unexpected;
    std::function<void(const Shown&)> observer;
    std::deque<int> cancelAtReport;  // one per coming progress window; 0: it runs to the end
    int activeCancelAt = 0;          // of the progress window running now
};

Script& script() {
    static Script s;
    return s;
}

void record(const QString& kind, const QString& text) {
    script().shown.push_back({kind, text});
    if (script().observer) script().observer(script().shown.last());
}

template <typename T>
bool takeAnswer(const QString& kind, const QString& text, T* out) {
    Script& s = script();
    record(kind, text);
    if (!s.answers.empty() && std::holds_alternative<T>(s.answers.front())) {
        *out = std::get<T>(s.answers.front());
        s.answers.pop_front();
        return true;
    }
    s.unexpected << kind + QStringLiteral(": ") + text;
    return false;
}

void message(QWidget* parent, QMessageBox::Icon icon, const QString& kind, const QString& text) {
    if (script().on) {
        record(kind, text);
        return;
    }
    QMessageBox box(icon, QApplication::applicationName(), text, QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace

void information(QWidget* parent, const QString& text) {
    message(parent, QMessageBox::Information, QStringLiteral("information"), text);
}

void warning(QWidget* parent, const QString& text) {
    message(parent, QMessageBox::Warning, QStringLiteral("warning"), text);
}

void error(QWidget* parent, const QString& text) {
    message(parent, QMessageBox::Critical, QStringLiteral("error"), text);
}

void notice(QWidget* parent, const QString& text, NoticeKind kind) {
    if (script().on) {
        record(QStringLiteral("notice"), text);
        return;
    }
    auto* box = new QMessageBox(kind == NoticeKind::Warning ? QMessageBox::Warning : QMessageBox::Information,
                                QApplication::applicationName(), text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

bool question(QWidget* parent, const QString& text) {
    if (script().on) {
        bool yes = false;
        return takeAnswer(QStringLiteral("question"), text, &yes) && yes;
    }
    QMessageBox box(QMessageBox::Question, QApplication::applicationName(), text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QString openFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
    if (script().on) {
        FileAnswer a;
        return takeAnswer(QStringLiteral("open"), caption, &a) ? a.path : QString();
    }
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

QString saveFileName(QWidget* parent, const QString& caption, const QString& path, const QString& filter,
                     QString* selectedFilter) {
    if (script().on) {
        FileAnswer a;
        if (!takeAnswer(QStringLiteral("save"), caption, &a)) return QString();
        if (selectedFilter) *selectedFilter = a.filter;
        return a.path;
    }
    return QFileDialog::getSaveFileName(parent, caption, path, filter, selectedFilter);
}

QString folderName(QWidget* parent, const QString& caption, const QString& folder) {
    if (script().on) {
        FileAnswer a;
        return takeAnswer(QStringLiteral("folder"), caption, &a) ? a.path : QString();
    }
    return QFileDialog::getExistingDirectory(parent, caption, folder);
}

void openDocument(QWidget* parent, const QString& path) {
    if (script().on) {
        record(QStringLiteral("document"), path);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        warning(parent, QStringLiteral("无法打开文件：") + path);
}

int exec(QDialog* dialog) {
    nameReachableControls(dialog);  // every dialog's controls are named for screen readers
    if (script().on) {
        std::function<void(QDialog*)> action;
        if (!takeAnswer(QStringLiteral("dialog"), dialog->objectName(), &action)) return QDialog::Rejected;
        dialog->setResult(QDialog::Rejected);
        action(dialog);
        return dialog->result();
    }
    return dialog->exec();
}

void startScript() {
    script() = Script{};
    script().on = true;
}

void stopScript() { script() = Script{}; }

bool scripted() { return script().on; }

void whenShown(std::function<void(const Shown&)> observer) { script().observer = std::move(observer); }

void answerQuestion(bool yes) { script().answers.push_back(yes); }

void answerFileName(const QString& path, const QString& selectedFilter) {
    script().answers.push_back(FileAnswer{path, selectedFilter});
}

void answerDialog(std::function<void(QDialog*)> action) { script().answers.push_back(std::move(action)); }

QList<Shown> shown() { return script().shown; }

QStringList shownTexts() {
    QStringList texts;
    for (const Shown& s : script().shown)
        if (s.kind != QStringLiteral("progress")) texts << s.text;
    return texts;
}

QStringList unexpected() { return script().unexpected; }

int pendingAnswers() { return int(script().answers.size() + script().cancelAtReport.size()); }

void answerProgressCancel(int report) { script().cancelAtReport.push_back(report); }

void progressShown(const QString& label) {
    record(QStringLiteral("progress"), label);
    Script& s = script();
    s.activeCancelAt = s.cancelAtReport.empty() ? 0 : s.cancelAtReport.front();
    if (!s.cancelAtReport.empty()) s.cancelAtReport.pop_front();
}

bool progressCancelledAt(qint64 report) { return script().activeCancelAt > 0 && report >= script().activeCancelAt; }

void clearShown() { script().shown.clear(); }

}  // namespace kelvor::Prompt
