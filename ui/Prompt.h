#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QDialog;
class QWidget;

namespace kelvor {

// The one door through which every message box, question, file dialog and
// modal form of the programs is shown. In tests it runs from a script: the
// test queues the answers it expects to be asked for and reads back every
// text that was shown; a prompt nobody queued an answer for is recorded as
// unexpected and answered "no"/"cancel" instead of waiting for a person.
namespace Prompt {

void information(QWidget* parent, const QString& text);
void warning(QWidget* parent, const QString& text);
void error(QWidget* parent, const QString& text);
// A message that does not wait for the person: the box opens and the caller
// goes on at once. What network and timer handlers show goes through here,
// since a waiting box would run the event loop under the handler.
enum class NoticeKind { Information, Warning };
void notice(QWidget* parent, const QString& text, NoticeKind kind = NoticeKind::Information);
// A Yes/No question; true for Yes.
bool question(QWidget* parent, const QString& text);
// File dialogs; an empty text when cancelled.
QString openFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter);
// `selectedFilter`, when given, receives the filter entry the user chose.
QString saveFileName(QWidget* parent, const QString& caption, const QString& path, const QString& filter,
                     QString* selectedFilter = nullptr);
// A folder chooser; an empty text when cancelled (answered by answerFileName).
QString folderName(QWidget* parent, const QString& caption, const QString& folder);
// Opens a written file in the program the desktop associates with it
// (a spreadsheet in the spreadsheet program).
void openDocument(QWidget* parent, const QString& path);
// Runs a modal form (a dialog created for this one use); returns its result code.
int exec(QDialog* dialog);

// ---- scripted mode, for tests
struct Shown {
    QString kind;  // "information", "warning", "error", "notice", "question", "open", "save", "dialog", "document",
                   // "progress"
    QString text;  // message text, file-dialog caption, or the dialog's objectName
};

void startScript();  // switch to scripted mode and forget earlier answers and texts
void stopScript();
bool scripted();

void answerQuestion(bool yes);
void answerFileName(const QString& path, const QString& selectedFilter = QString());  // empty path: cancel
// Drives the next modal form: the action fills its controls and presses a
// button (for example one that calls accept()); the form is never shown.
void answerDialog(std::function<void(QDialog*)> action);

// Stops the next progress window at its `report`-th report (from 1); each
// call is for one window, in order, and 0 lets that window run to the end.
void answerProgressCancel(int report);
// For the progress window: records it (kind "progress"), and whether the
// queued cancel falls on this report.
void progressShown(const QString& label);
bool progressCancelledAt(qint64 report);

// Runs at the moment each prompt is shown, to see what state it found.
void whenShown(std::function<void(const Shown&)> observer);

QList<Shown> shown();          // every prompt so far, in order
QStringList shownTexts();      // their texts (progress windows left out)
QStringList unexpected();      // prompts that found no queued answer
int pendingAnswers();          // queued answers nobody asked for yet
void clearShown();

}  // namespace Prompt

}  // namespace kelvor
