#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kelvor {

// The three steps of a draw Kelvor makes, as the room sees them: "生成承诺值"
// shows the seed's commitment (read out or pinned up before anything is
// drawn); the supervisor may add digits; "开始抽签" then reveals the seed,
// from which the owner draws. Until then the seed stays hidden.
class DrawSeedPanel : public QWidget {
    Q_OBJECT
public:
    explicit DrawSeedPanel(QWidget* parent);

    // The seed the next commitment uses (tests fix it); a fresh one otherwise.
    void setNextSeed(const QByteArray& seed) { nextSeed_ = seed; }
    // Back to the start: no commitment, nothing drawn.
    void reset();
    // The draw was made: the seed is shown and nothing can be changed.
    void showDrawn();
    bool committed() const { return !seed_.isEmpty(); }
    const QByteArray& seed() const { return seed_; }
    // The supervisor's digits without blanks; nothing when not 0-9 only.
    std::optional<QString> digits() const;

Q_SIGNALS:
    // "开始抽签" was pressed after a commitment, with valid digits.
    void drawRequested();
    // A sentence for the form's message line.
    void said(const QString& text);

private:
    void commit();
    void draw();

    QPushButton* commitButton_;
    QLabel* commitment_;
    QLineEdit* digits_;
    QPushButton* drawButton_;
    QLabel* seedText_;
    QByteArray nextSeed_;
    QByteArray seed_;
};

}  // namespace kelvor
