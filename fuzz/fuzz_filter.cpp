// The record filter's condition text, as typed or stored by a user.
#include "fuzz/FuzzInput.h"
#include "grid/RecordFilter.h"

using namespace kelvor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
    const QStringList fields{QStringLiteral("姓名"), QStringLiteral("笔试得分"), QStringLiteral("考试科目"),
                             QStringLiteral("面试 得分")};
    QString error;
    if (const std::optional<RecordFilter> filter = RecordFilter::parse(text, fields, &error))
        filter->matches([](int column) { return QString::number(column * 7.5); });
    return 0;
}
