#pragma once

#include <QString>
#include <exception>

namespace kelvor {

// An error from the score database or from a rule that refuses a write.
// `message` is what the user sees after the operation's own label.
class DbError : public std::exception {
public:
    enum class Kind {
        Engine,        // the engine reported an error (its text is the message)
        NotADatabase,  // wrong password, or the file is not a database at all
        Missing,       // the database file does not exist
        Refused        // a rule of ours refused the operation before writing
    };

    explicit DbError(QString message, Kind kind = Kind::Engine)
        : message_(std::move(message)), kind_(kind), utf8_(message_.toUtf8()) {}

    const QString& message() const noexcept { return message_; }
    Kind kind() const noexcept { return kind_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    Kind kind_;
    QByteArray utf8_;
};

}  // namespace kelvor
