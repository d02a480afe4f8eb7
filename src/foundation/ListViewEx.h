#pragma once
// Report-style list whose columns declare the type of their data (text, number, date) and
// sort on a header click, alternating the direction on repeated clicks of the same column.
// A row's caption is column 0; its data (the request code of the request lists), check box,
// state picture and selection travel with its texts whatever the sort.
#include <QIcon>
#include <QList>
#include <QTreeWidget>
#include <QVariant>

#include <functional>

enum TColumnType { ctString = 0, ctNumber = 1, ctDate = 2 };

using TListItemEx = QTreeWidgetItem;

class TListViewEx : public QTreeWidget {
    Q_OBJECT
    Q_PROPERTY(bool ColumnSorted READ ColumnSorted WRITE SetColumnSorted)
    // Column types by column, for window definitions: "ctString", "ctNumber", "ctDate".
    Q_PROPERTY(QStringList ColumnDataTypes READ columnDataTypeNames WRITE setColumnDataTypeNames)

public:
    // Roles of the row's own values, kept in column 0.
    enum Roles {
        DataRole = Qt::UserRole,
        StateIndexRole = Qt::UserRole + 1,
        ImageIndexRole = Qt::UserRole + 2
    };

    explicit TListViewEx(QWidget* parent = nullptr);

    bool ColumnSorted() const { return m_columnSorted; }
    void SetColumnSorted(bool value);
    int LastSortIndex = -1;
    bool LastSortAsc = true;
    // Header pictures of a column sorted ascending / descending (-1: none).
    int IndexUp = -1;
    int IndexDown = -1;
    // When set, a header click runs it instead of sorting.
    std::function<void(int column)> OnColumnClick;

    // Column types (ctString for a column never set).
    void setColumnDataType(int column, TColumnType type);
    TColumnType columnDataType(int column) const;
    QStringList columnDataTypeNames() const;
    void setColumnDataTypeNames(const QStringList& names);
    // Alignment applied to the cells of a column by AddItem.
    void setColumnAlignment(int column, Qt::Alignment alignment);
    Qt::Alignment columnAlignment(int column) const;

    // Pictures for the rows' state index and for the header indexes.
    void setStateImages(const QList<QIcon>& icons) { m_stateImages = icons; }
    void setHeaderImages(const QList<QIcon>& icons) { m_headerImages = icons; }
    // Check boxes on column 0 of every row added from now on.
    void setCheckboxes(bool on) { m_checkboxes = on; }
    bool checkboxes() const { return m_checkboxes; }

    // Appends a row: caption, sub-item texts (columns 1...), the row's data.
    TListItemEx* AddItem(const QString& caption, const QStringList& subItems = {},
                         const QVariant& data = {});
    static QVariant itemData(const TListItemEx* item);
    static void setItemData(TListItemEx* item, const QVariant& data);
    void setStateIndex(TListItemEx* item, int index);
    static int stateIndex(const TListItemEx* item);
    static bool isChecked(const TListItemEx* item);
    static void setChecked(TListItemEx* item, bool checked);

    // Header click: the handler when set, else a sort when ColumnSorted.
    void ColClick(int column);
    // Sorts by a column, ascending on a new column and alternating on the same one.
    void SortValues(int column);
    // The row that belongs at position start (its key is given): the smallest key (largest
    // when descending) from start on; of equal keys the last one.
    int indice_de_ordenacion(int start, const QString& key, int column) const;
    // Exchanges the contents of two rows (texts, check boxes, pictures, data, selection).
    void swap_item(TListItemEx* a, TListItemEx* b);

    // Text of a row in a column: the caption for column 0.
    QString cellText(int row, int column) const;

private:
    struct SortKey {
        QString text;
        double number = 0;
        qint64 date = 0; // milliseconds since the epoch of the date and time; 0 for no date
    };
    SortKey keyFor(const QString& text, TColumnType type) const;
    // True when a goes before or with b in the current direction.
    bool takes(const SortKey& a, const SortKey& b, TColumnType type, bool ascending) const;
    void setHeaderImage(int column, int index);

    bool m_columnSorted = false;
    QList<TColumnType> m_types;
    QList<Qt::Alignment> m_alignments;
    QList<QIcon> m_stateImages;
    QList<QIcon> m_headerImages;
    bool m_checkboxes = false;
};
