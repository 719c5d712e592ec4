#pragma once

#include <QLocalServer>
#include <QObject>

namespace kelvor {

// One running copy per program and user: the first start listens under the
// program's window class name; a later start tells it to come forward and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString name, QObject* parent = nullptr);

    // True when this is the only running copy (it now answers later starts);
    // false when another copy was told to come forward.
    bool claim();

Q_SIGNALS:
    // A later start asked this copy to come forward.
    void activationRequested();

private:
    QString name_;
    QLocalServer server_;
};

}  // namespace kelvor
