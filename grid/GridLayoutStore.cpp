#include "grid/GridLayoutStore.h"

#include "links/IniFile.h"

#include <QRegularExpression>
#include <algorithm>

namespace kelvor {

namespace {

const QString kDefaultKey = QStringLiteral("(Default)");

void readNumber(const QStringList& words, int index, int* target) {
    if (index >= words.size()) return;
    bool ok = false;
    const int value = words[index].toInt(&ok);
    if (ok) *target = value;
}

}  // namespace

bool SaveGridLayout(const QString& iniPath, const QString& gridName, const QString& section, const GridLayout& layout,
                    bool eraseFirst) {
    QList<QPair<QString, QString>> values;
    for (int i = 0; i < layout.columns.size(); ++i) {
        const ColumnLayout& c = layout.columns[i];
        const QString format = c.format.trimmed().isEmpty() ? QStringLiteral(" ") : c.format;
        values << qMakePair(gridName + QLatin1Char('.') + c.field,
                            QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9,")
                                    .arg(i)
                                    .arg(c.width)
                                    .arg(c.sortMarker)
                                    .arg(c.visible ? 1 : 0)
                                    .arg(c.sortIndex)
                                    .arg(c.dropDownRows)
                                    .arg(c.dropDownWidth)
                                    .arg(c.linePosition)
                                    .arg(c.lineCount) +
                                c.alignment + QLatin1Char(',') + c.title + QLatin1Char(',') + format);
    }
    values << qMakePair(kDefaultKey,
                        QStringLiteral("%1,%2,%3").arg(layout.rowHeight).arg(layout.rowLines).arg(layout.titleHeight));
    return IniFile(iniPath).setValues(section, values, eraseFirst);
}

GridLayout ReadGridLayout(const QString& iniPath, const QString& gridName, const QString& section, GridLayout current) {
    const IniFile ini(iniPath);
    static const QRegularExpression separators(QStringLiteral("[, ]+"));
    for (ColumnLayout& c : current.columns) {
        const QString value = ini.value(section, gridName + QLatin1Char('.') + c.field);
        if (value.isEmpty()) continue;
        const QStringList words = value.split(separators, Qt::SkipEmptyParts);
        readNumber(words, 0, &c.position);
        readNumber(words, 1, &c.width);
        readNumber(words, 2, &c.sortMarker);
        int visible = c.visible ? 1 : 0;
        readNumber(words, 3, &visible);
        c.visible = visible != 0;
        c.sortIndex = 0;
        readNumber(words, 4, &c.sortIndex);
        readNumber(words, 5, &c.dropDownRows);
        readNumber(words, 6, &c.dropDownWidth);
        readNumber(words, 7, &c.linePosition);
        readNumber(words, 8, &c.lineCount);
        const QString alignment = words.value(9);
        if (alignment == QStringLiteral("taLeftJustify") || alignment == QStringLiteral("taRightJustify") ||
            alignment == QStringLiteral("taCenter"))
            c.alignment = alignment;
        c.title = words.value(10);
        if (words.size() > 11) c.format = words[11];
    }
    // Each position takes the first column stored for it.
    QVector<ColumnLayout> ordered;
    QVector<ColumnLayout> rest = current.columns;
    for (int p = 0; p < current.columns.size(); ++p) {
        auto it = std::find_if(rest.begin(), rest.end(), [p](const ColumnLayout& c) { return c.position == p; });
        if (it != rest.end()) {
            ordered << *it;
            rest.erase(it);
        }
    }
    current.columns = ordered + rest;
    const QStringList defaults = ini.value(section, kDefaultKey).split(separators, Qt::SkipEmptyParts);
    if (!defaults.isEmpty()) {
        current.rowHeight = defaults.value(0).toInt();
        current.rowLines = defaults.value(1).toInt();
        current.titleHeight = defaults.value(2).toInt();
    }
    return current;
}

}  // namespace kelvor
