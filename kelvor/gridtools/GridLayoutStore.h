#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace kelvor {

// A grid's stored layout in Grid.ini: one line per column under the key
// grid name "." field name, "position,width,sort marker,visible,sort index,
// drop-down rows,drop-down width,line position,line count,alignment,title,format",
// and a "(Default)" line "row height,row lines,title height".
struct ColumnLayout {
    QString field;
    int position = 0;
    int width = 64;
    int sortMarker = 0;  // 0 none, 1 down, 2 up
    bool visible = true;
    int sortIndex = 0;
    int dropDownRows = 7;
    int dropDownWidth = 0;
    int linePosition = 0;
    int lineCount = 1;
    QString alignment = QStringLiteral("taCenter");  // taLeftJustify, taRightJustify, taCenter
    QString title;
    QString format;  // display format, for example "0.00"
};

struct GridLayout {
    QVector<ColumnLayout> columns;  // in the grid's column order
    int rowHeight = 22;
    int rowLines = 1;
    int titleHeight = 18;
};

// Writes the layout into `section` (emptied first when asked).
bool SaveGridLayout(const QString& iniPath, const QString& gridName, const QString& section, const GridLayout& layout,
                    bool eraseFirst);

// Reads `section` over `current`: each column's stored words replace its
// values (a missing or unreadable word keeps the current one), then the
// columns are put in their stored order. Words are split at commas and blanks.
GridLayout ReadGridLayout(const QString& iniPath, const QString& gridName, const QString& section, GridLayout current);

}  // namespace kelvor
