/*
 * Builds and runs the panel from which a scorer manages the judges' tablets. The panel owns the
 * desk, which holds the state of the seats, and the server, which carries the desk's traffic.
 * Changes flow from the desk by signal: a changed seat repaints its table row, and changed
 * pairings are written to the settings file. The scorer's buttons go the other way, calling the
 * desk, and the table is then updated through those same signals. The settings file also keeps the
 * on/off choice, the port and the seat list, so the constructor can restore the last session
 * before any interview is opened.
 */
#include "tablet/TabletPanel.h"

#include "links/IniFile.h"
#include "links/LocalAddressList.h"
#include "links/Settings.h"
#include "store/Clock.h"
#include "ui/QrCode.h"
#include "tablet/TabletServer.h"
#include "ui/Prompt.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kelvor {

namespace {

const QString kSection = QStringLiteral("Tablets");
// Used when the settings file has no Port entry.
constexpr quint16 kDefaultPort = 1986;
constexpr int kMostSeats = 30;  // the judge columns a candidate's marks can have

// The order must match both the header labels set in the constructor and the list of texts in
// refreshSeat. ColumnCount stays last, because it sizes the table and ends the column loops.
enum Column { SeatColumn, TabletColumn, SeenColumn, MarkColumn, ColumnCount };

// Asks the scorer why a sealed mark is reopened; empty when cancelled.
QString askReopenReason(QWidget* parent, int seat) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("ReopenDialog"));
    dialog.setWindowTitle(QStringLiteral("重开评分"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("重开第%1席的已封存评分，请写明理由（记入修改记录）：").arg(seat), &dialog));
    auto* reason = new QLineEdit(&dialog);
    reason->setObjectName(QStringLiteral("ReopenReason"));
    reason->setMaxLength(100);
    layout->addWidget(reason);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("重开"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    layout->addWidget(buttons);
    // OK does not close the dialog by itself: a reason of blanks alone gets a warning and the
    // dialog stays open. An accepted dialog therefore has a non-empty reason, which lets the empty
    // return value mean cancelled and nothing else. Capturing by reference works because the
    // dialog and its fields live until exec returns.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        if (reason->text().trimmed().isEmpty())
            Prompt::warning(&dialog, QStringLiteral("请写明重开的理由。"));
        else
            dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return Prompt::exec(&dialog) == QDialog::Accepted ? reason->text().trimmed() : QString();
}

}  // namespace

QString seatMarkStateText(const SeatMark& mark) {
    QString text;
    // There is no default case, so a state added to the enum reads as empty text until it gets a
    // line here.
    switch (mark.state) {
    case SeatMarkState::Waiting: text = QStringLiteral("等待评分"); break;
    case SeatMarkState::Entered: text = QStringLiteral("正在录入"); break;
    case SeatMarkState::Sealed: text = QStringLiteral("已封存"); break;
    }
    // The request is added to whatever state the mark is in: a sealed mark with a request reads
    // 已封存，申请重开.
    if (mark.reopenAsked) text += QStringLiteral("，申请重开");
    return text;
}

// The clock is kept by reference, so it must outlive the panel. The server is built on the desk;
// the members' declaration order makes the desk first and destroys it last.
TabletPanel::TabletPanel(const QString& programFolder, const Clock& clock, QWidget* parent)
    : QGroupBox(QStringLiteral("评委平板"), parent),
      programFolder_(programFolder),
      clock_(clock),
      desk_(clock),
      server_(std::make_unique<TabletServer>(desk_, clock)) {
    setObjectName(QStringLiteral("GroupBoxTablets"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    switch_ = new QCheckBox(QStringLiteral("评委平板评分"), this);
    switch_->setObjectName(QStringLiteral("CheckBoxTablets"));
    pin_ = new QLineEdit(this);
    pin_->setObjectName(QStringLiteral("EditTabletPin"));
    pin_->setEchoMode(QLineEdit::Password);
    pin_->setMaxLength(8);
    pin_->setMaximumWidth(110);
    pin_->setPlaceholderText(QStringLiteral("4到8位数字"));
    // The pattern also accepts fewer than four digits. With a validator, QLineEdit emits
    // returnPressed only for acceptable text, so a stricter pattern would make Enter on a short
    // PIN do nothing instead of reaching the message in setPin.
    pin_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,8}")), pin_));
    setPin_ = new QPushButton(QStringLiteral("设定PIN"), this);
    setPin_->setObjectName(QStringLiteral("ButtonTabletPin"));
    address_ = new QLabel(this);
    address_->setObjectName(QStringLiteral("LabelTabletAddress"));
    address_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(switch_);
    pinCaption_ = new QLabel(QStringLiteral("今天的PIN："), this);
    pinCaption_->setBuddy(pin_);
    address_->setAccessibleName(QStringLiteral("平板打开的地址"));
    pinCaption_->setVisible(false);
    top->addWidget(pinCaption_);
    top->addWidget(pin_);
    top->addWidget(setPin_);
    top->addWidget(address_, 1);
    layout->addLayout(top);

    seats_ = new QTableWidget(0, ColumnCount, this);
    seats_->setObjectName(QStringLiteral("TableTabletSeats"));
    seats_->setAccessibleName(QStringLiteral("评委平板的席位"));
    seats_->setHorizontalHeaderLabels(
        {QStringLiteral("席位"), QStringLiteral("平板"), QStringLiteral("最后联系"), QStringLiteral("评分")});
    seats_->verticalHeader()->hide();
    seats_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    seats_->setSelectionBehavior(QAbstractItemView::SelectRows);
    seats_->setSelectionMode(QAbstractItemView::SingleSelection);
    seats_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    seats_->horizontalHeader()->setStretchLastSection(true);
    // Seven seats without scrolling.
    seats_->setFixedHeight(seats_->horizontalHeader()->sizeHint().height() +
                           7 * seats_->verticalHeader()->defaultSectionSize() + 2 * seats_->frameWidth());
    layout->addWidget(seats_);

    auto* buttons = new QHBoxLayout;
    codes_ = new QPushButton(QStringLiteral("显示配对码"), this);
    codes_->setObjectName(QStringLiteral("ButtonTabletCodes"));
    release_ = new QPushButton(QStringLiteral("解除该席位的平板"), this);
    release_->setObjectName(QStringLiteral("ButtonTabletRelease"));
    reopen_ = new QPushButton(QStringLiteral("重开该席位的评分"), this);
    reopen_->setObjectName(QStringLiteral("ButtonTabletReopen"));
    for (QPushButton* b : {codes_, release_, reopen_}) buttons->addWidget(b);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // The checkbox acts through its toggled signal, so code that sets it without meaning to start
    // or stop the server has to block its signals first.
    connect(switch_, &QCheckBox::toggled, this, [this](bool on) { switchOn(on); });
    connect(setPin_, &QPushButton::clicked, this, &TabletPanel::setPin);
    connect(pin_, &QLineEdit::returnPressed, this, &TabletPanel::setPin);
    connect(codes_, &QPushButton::clicked, this, &TabletPanel::showPairingCodes);
    connect(release_, &QPushButton::clicked, this, &TabletPanel::releaseSelectedSeat);
    connect(reopen_, &QPushButton::clicked, this, &TabletPanel::reopenSelectedSeat);
    // Connected before restoreSeats runs, so any change the desk reports from then on reaches the
    // table and the settings file.
    connect(&desk_, &TabletDesk::seatChanged, this, &TabletPanel::refreshSeat);
    connect(&desk_, &TabletDesk::pairingsChanged, this, &TabletPanel::keepPairings);

    restoreSeats();
    const QString settings = QDir(programFolder_).filePath(kSettingsFileName);
    const bool wanted = IniFile(settings).value(kSection, QStringLiteral("Enabled"), QStringLiteral("0")) == QStringLiteral("1");
    // The panel starts as a bare switch. If the tablets were on last time, switchOn below shows
    // these widgets again once the server listens.
    for (QWidget* w : std::initializer_list<QWidget*>{pin_, setPin_, seats_, codes_, release_, reopen_}) w->setVisible(false);
    if (wanted) {
        const QSignalBlocker block(switch_);
        // This runs inside the constructor, so nobody can yet be connected to the switched signal.
        // The panel's owner has to ask isOn for the starting state.
        switch_->setChecked(switchOn(true));
    }
}

TabletPanel::~TabletPanel() {
    // The widgets that listen to the seats may be gone already.
    desk_.blockSignals(true);
    // Stopping reports each open WebSocket to the desk as disconnected, so it has to come after
    // the desk's signals are blocked and while the desk still exists.
    server_->stop();
}

bool TabletPanel::isOn() const {
    return server_->isListening();
}

// Returns whether the server is listening afterwards, so switching off returns false as well.
// Calling it with true while already on restarts the server, because listen stops the old one
// first, and that drops the open connections.
bool TabletPanel::switchOn(bool on) {
    const QString settings = QDir(programFolder_).filePath(kSettingsFileName);
    IniFile ini(settings);
    bool started = false;
    if (on) {
        const int port = ini.value(kSection, QStringLiteral("Port"), QString::number(kDefaultPort)).toInt();
        QString message;
        // The range is checked before the cast to quint16, which would otherwise wrap: 65536 would
        // become 0. Port 0 is allowed and takes a free port, which pageAddress then reads back
        // from the server.
        started = port >= 0 && port <= 65535 && server_->listen(QHostAddress::Any, quint16(port), &message);
        // An empty message means the range check failed and listen was never called; listen fills
        // in its own message when it fails.
        if (!started) Prompt::warning(this, message.isEmpty() ? QStringLiteral("评委平板服务的端口设置不对。") : message);
    } else {
        server_->stop();
    }
    // The result is stored, not the wish: after a failed start the entry is 0, and the next launch
    // does not try again by itself.
    ini.setValue(kSection, QStringLiteral("Enabled"), started ? QStringLiteral("1") : QStringLiteral("0"));
    {
        // After a failed start this unticks the box. Unblocked, that would emit toggled and run
        // switchOn a second time with false.
        const QSignalBlocker block(switch_);
        switch_->setChecked(started);
    }
    // Switched off, the box is just its switch.
    for (QWidget* w : std::initializer_list<QWidget*>{pin_, setPin_, seats_, codes_, release_, reopen_})
        w->setVisible(started);
    pinCaption_->setVisible(started);
    address_->setText(started ? QStringLiteral("平板打开：%1").arg(pageAddress()) : QString());
    Q_EMIT switched(started);
    return started;
}

// Takes the part before the first comma of the address list. The port is the one really in use, so
// the address is meaningful only while the server listens; when stopped, the port reads 0.
QString TabletPanel::pageAddress() const {
    const QString host = LocalAddressList().section(QLatin1Char(','), 0, 0);
    return QStringLiteral("http://%1:%2/").arg(host).arg(server_->port());
}

void TabletPanel::setSeats(const QVector<int>& judgeNumbers) {
    // Compared before the desk takes the new list, since afterwards the two would always look
    // equal. The comparison includes the order of the seats.
    const bool changed = desk_.seats() != judgeNumbers;
    desk_.setSeats(judgeNumbers);
    QHash<int, QString> hashes;
    const IniFile ini(QDir(programFolder_).filePath(kSettingsFileName));
    for (int seat : judgeNumbers) {
        const QString hash = ini.value(kSection, QStringLiteral("Seat%1").arg(seat));
        if (!hash.isEmpty()) hashes.insert(seat, hash);
    }
    // The stored hashes are given back to the desk before keepPairings writes the file from the
    // desk's hashes. The other way round, a newly added seat's stored pairing could be overwritten
    // with an empty one before it was read.
    desk_.restoreTokenHashes(hashes);
    if (changed) keepPairings();
    refreshAll();
}

// The seats of the last interview and their pairings are known from the
// start, before the scorer opens a candidate: a tablet reloading after a
// restart of the program resumes its seat at once.
void TabletPanel::restoreSeats() {
    const IniFile ini(QDir(programFolder_).filePath(kSettingsFileName));
    const QStringList kept = ini.value(kSection, QStringLiteral("Seats")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    QVector<int> seats;
    for (const QString& text : kept) {
        // Entries that are not numbers, are out of range or are repeated are dropped and the order
        // is kept: "3,1,3,x,31" gives seats 3 and 1.
        bool ok = false;
        const int seat = text.toInt(&ok);
        if (ok && seat > 0 && seat <= kMostSeats && !seats.contains(seat)) seats << seat;
    }
    // With nothing usable stored, the desk and the table are left as they are until setSeats is
    // called.
    if (seats.isEmpty()) return;
    desk_.setSeats(seats);
    QHash<int, QString> hashes;
    for (int seat : seats) {
        const QString hash = ini.value(kSection, QStringLiteral("Seat%1").arg(seat));
        if (!hash.isEmpty()) hashes.insert(seat, hash);
    }
    desk_.restoreTokenHashes(hashes);
    refreshAll();
}

void TabletPanel::keepPairings() {
    // Every seat's pairing in one replacement of the file (the section's
    // other keys stay); a seat no longer there keeps no pairing.
    const IniFile ini(QDir(programFolder_).filePath(kSettingsFileName));
    const QHash<int, QString> hashes = desk_.tokenHashes();
    QList<QPair<QString, QString>> values;
    QStringList seats;
    // The list is stored in the desk's order, which is also the order of the table's rows, so a
    // restart shows the seats in the same sequence.
    for (int seat : desk_.seats()) seats << QString::number(seat);
    values.append({QStringLiteral("Seats"), seats.join(QLatin1Char(','))});
    // Writes a key for each present seat and for each absent seat that still has a stored value. A
    // seat missing from the hashes yields an empty string, which clears its entry: going from
    // seats 1, 2, 3 to 1, 2 writes Seat3 as empty if it had a pairing. Both readers take an empty
    // entry as unpaired.
    for (int seat = 1; seat <= kMostSeats; ++seat)
        if (desk_.seats().contains(seat) || !ini.value(kSection, QStringLiteral("Seat%1").arg(seat)).isEmpty())
            values.append({QStringLiteral("Seat%1").arg(seat), hashes.value(seat)});
    IniFile(ini.path()).setValues(kSection, values, false);
}

void TabletPanel::setPin() {
    const QString pin = pin_->text();
    // Only the lower bound needs checking here; the field's validator and maximum length already
    // hold it to at most eight digits.
    if (pin.size() < 4) {
        Prompt::warning(this, QStringLiteral("PIN要4到8位数字。"));
        return;
    }
    desk_.setPin(pin);
    // The typed digits do not stay in the field. The placeholder is the only sign that a PIN has
    // been set, and it does not show which one.
    pin_->clear();
    pin_->setPlaceholderText(QStringLiteral("已设定"));
}

void TabletPanel::refreshAll() {
    // Emptying the table first removes rows of seats that have gone. The first refreshSeat then
    // grows it to the full number of seats, and the following calls fill the remaining rows.
    seats_->setRowCount(0);
    for (int seat : desk_.seats()) refreshSeat(seat);
}

// A seat's row is its position in the desk's list, not its number: with seats 2, 5, 7, seat 5 is
// row 1.
void TabletPanel::refreshSeat(int seat) {
    const QVector<int> all = desk_.seats();
    const int row = int(all.indexOf(seat));
    // The desk no longer has this seat, so the whole table is rebuilt. This cannot go round in
    // circles, because refreshAll passes on only seats taken from the desk's list.
    if (row < 0) {
        refreshAll();
        return;
    }
    if (seats_->rowCount() != all.size()) seats_->setRowCount(int(all.size()));
    const SeatView view = desk_.seatView(seat);
    // One text for each column, in the order of the Column enum. The tablet's state is chosen by
    // the first condition that holds, so a request to pair again is shown only while the paired
    // tablet is not connected.
    const QStringList texts = {
        QStringLiteral("第%1席").arg(seat),
        !view.paired       ? QStringLiteral("未配对（配对码 %1）").arg(view.pairingCode)
        : view.connected   ? QStringLiteral("已连接")
        : view.repairAsked ? QStringLiteral("已配对，未连接；有平板请求重新配对（确认请解除该席位）")
                           : QStringLiteral("已配对，未连接"),
        view.lastSeen.isValid() ? view.lastSeen.toString(QStringLiteral("hh:mm:ss")) : QString(),
        seatMarkStateText(view.mark)};
    for (int column = 0; column < ColumnCount; ++column) {
        auto* item = new QTableWidgetItem(texts[column]);
        // Red marks the two cells that wait for the scorer: a judge asking to reopen a mark, and a
        // tablet asking to pair again.
        if ((column == MarkColumn && view.mark.reopenAsked) || (column == TabletColumn && view.repairAsked))
            item->setForeground(Qt::red);
        // The table takes ownership of the new item and deletes the one it replaces.
        seats_->setItem(row, column, item);
    }
}

// Joins the row's cells with bars, for example 第1席|已连接|09:30:05|等待评分. A seat not in the list gives
// an empty string.
QString TabletPanel::seatText(int seat) const {
    const int row = int(desk_.seats().indexOf(seat));
    QStringList texts;
    for (int column = 0; row >= 0 && column < ColumnCount; ++column)
        texts << (seats_->item(row, column) ? seats_->item(row, column)->text() : QString());
    return texts.join(QLatin1Char('|'));
}

// Maps the current row back to a seat number through the desk's list, which works because rows and
// list share one order. Returns 0 when no row is current; callers treat 0 as no seat.
int TabletPanel::selectedSeat() const {
    const int row = seats_->currentRow();
    const QVector<int> all = desk_.seats();
    return row >= 0 && row < all.size() ? all[row] : 0;
}

void TabletPanel::showPairingCodes() {
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("PairingCodesDialog"));
    dialog.setWindowTitle(QStringLiteral("评委平板配对码"));
    auto* grid = new QGridLayout(&dialog);
    int shown = 0;
    for (int seat : desk_.seats()) {
        const SeatView view = desk_.seatView(seat);
        if (view.paired) continue;
        // Seat and code stand after the #, a part that browsers do not send with the request. The
        // server therefore sees the plain path "/", which it knows, and only the page itself can
        // read the two values.
        const QString link = QStringLiteral("%1#seat=%2&code=%3").arg(pageAddress()).arg(seat).arg(view.pairingCode);
        auto* qr = new QLabel(&dialog);
        qr->setPixmap(QPixmap::fromImage(qrCodeImage(link, 5)));
        qr->setAlignment(Qt::AlignCenter);
        auto* caption = new QLabel(QStringLiteral("<b style='font-size:20px'>第%1席</b><br>配对码 <b style='font-size:22px'>%2</b>")
                                       .arg(seat)
                                       .arg(view.pairingCode),
                                   &dialog);
        caption->setAlignment(Qt::AlignCenter);
        auto* cell = new QVBoxLayout;
        cell->addWidget(qr);
        cell->addWidget(caption);
        // Four codes to a row, counting only unpaired seats so that paired ones leave no gaps. The
        // fifth code has shown at 4 and lands in row 1, column 0.
        grid->addLayout(cell, shown / 4, shown % 4);
        ++shown;
    }
    auto* note = new QLabel(shown ? QStringLiteral("请评委用本席位的平板扫描二维码；或在平板浏览器打开 %1 ，输入席位号和配对码。").arg(pageAddress())
                                  : QStringLiteral("每个席位都已配对。要换平板，请先解除该席位。"),
                            &dialog);
    note->setWordWrap(true);
    // Rounds up to the first row below the codes: five codes fill rows 0 and 1, so the note goes
    // to row (5 + 3) / 4 = 2 and the button to row 3. With no codes the note takes row 0.
    grid->addWidget(note, (shown + 3) / 4, 0, 1, 4);
    auto* close = new QPushButton(QStringLiteral("关闭"), &dialog);
    connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    grid->addWidget(close, (shown + 3) / 4 + 1, 3);
    Prompt::exec(&dialog);
}

void TabletPanel::releaseSelectedSeat() {
    const int seat = selectedSeat();
    if (!seat) {
        Prompt::information(this, QStringLiteral("请先在列表中选定一个席位。"));
        return;
    }
    // A seat without a tablet has nothing to release, so no question is asked.
    if (!desk_.seatView(seat).paired) return;
    if (!Prompt::question(this, QStringLiteral("解除第%1席的平板？该平板需重新配对才能评分。").arg(seat))) return;
    desk_.release(seat);
}

void TabletPanel::reopenSelectedSeat() {
    const int seat = selectedSeat();
    if (!seat) {
        Prompt::information(this, QStringLiteral("请先在列表中选定一个席位。"));
        return;
    }
    // Only a sealed mark needs reopening; in the other states the scorer is told that the judge
    // can still change it.
    if (desk_.seatView(seat).mark.state != SeatMarkState::Sealed) {
        Prompt::information(this, QStringLiteral("第%1席的评分没有封存，评委可以直接修改。").arg(seat));
        return;
    }
    const QString reason = askReopenReason(this, seat);
    // An empty reason means the dialog was cancelled, and the mark then stays sealed.
    if (!reason.isEmpty()) desk_.reopen(seat, reason);
}

}  // namespace kelvor
