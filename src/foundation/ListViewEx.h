#pragma once
// Report-style list whose columns declare the type of their data (text, number, date) and
// sort on a header click, alternating the direction on repeated clicks of the same column.
// A row's caption is column 0; its data (the request code of the request lists), check box,
// state picture and selection travel with its texts whatever the sort.
#include <QIcon>
#include <QList>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVariant>

#include <functional>

class QTreeView;

// ---------------------------------------------------------------------------------------------
// What every list of the program shares, the sortable one and the plain ones alike.

// Role of a cell's tool tip on its picture (what the picture means), kept apart from the cell's
// own tool tip so that a cut text can still show whole.
inline constexpr int PictureTipRole = Qt::UserRole + 20;

// Draws the cells as the platform does (its own selection colours) with light grid lines, and
// gives a tool tip with the meaning of a cell's picture when the pointer is on the picture, or
// with the whole text of a cell that its column cuts.
class ListCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The text, picture and check box of a cell, as it is drawn.
    void fillOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
        initStyleOption(option, index);
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

// Gives a list the shared cell drawing and tool tips.
void setupListCells(QTreeView* view);

// True when the column of a cell is too narrow to show its whole text.
bool isCellTextCut(const QAbstractItemView* view, const QModelIndex& index);

// Starting column widths that fit the usual content: each column gets room for the given number
// of characters of the list's font (and at least its caption); the first column also for a check
// box and a picture when pictureColumn is set. The elastic columns share the width left over
// whenever the list is resized, until the user drags a column edge. Returns the width the list
// needs to show every column whole.
int fitColumns(QTreeView* view, const QList<int>& characters, const QList<int>& elastic,
               bool pictureColumn);

// Widens the window of a list, up to the screen's width, so that the list gets the given width.
void widenWindowFor(QTreeView* view, int width);

// ---------------------------------------------------------------------------------------------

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

    // Pictures for the rows' state index, what each means (their tool tips), and the header
    // pictures.
    void setStateImages(const QList<QIcon>& icons) { m_stateImages = icons; }
    void setStateTips(const QStringList& tips) { m_stateTips = tips; }
    void setHeaderImages(const QList<QIcon>& icons) { m_headerImages = icons; }
    // Check boxes on column 0 of every row added from now on.
    void setCheckboxes(bool on) { m_checkboxes = on; }
    bool checkboxes() const { return m_checkboxes; }

    // Appends a row: caption, sub-item texts (columns 1...), the row's data.
    TListItemEx* AddItem(const QString& caption, const QStringList& subItems = {},
                         const QVariant& data = {});
    // The same row not yet in the list, for fillers that add many rows at once
    // (addTopLevelItems), which costs far less than adding them one by one.
    TListItemEx* MakeItem(const QString& caption, const QStringList& subItems = {},
                          const QVariant& data = {}) const;
    static QVariant itemData(const TListItemEx* item);
    static void setItemData(TListItemEx* item, const QVariant& data);
    void setStateIndex(TListItemEx* item, int index);
    static int stateIndex(const TListItemEx* item);
    static bool isChecked(const TListItemEx* item);
    static void setChecked(TListItemEx* item, bool checked);

    // Header click: the handler when set, else a sort when ColumnSorted.
    void ColClick(int column);
    // Sorts by a column, ascending on a new column and alternating on the same one; rows with
    // equal keys keep their order.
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
    static int compareKeys(const SortKey& a, const SortKey& b, TColumnType type);
    // True when a goes before or with b in the current direction.
    bool takes(const SortKey& a, const SortKey& b, TColumnType type, bool ascending) const;
    void setHeaderImage(int column, int index);

    bool m_columnSorted = false;
    QList<TColumnType> m_types;
    QList<Qt::Alignment> m_alignments;
    QList<QIcon> m_stateImages;
    QStringList m_stateTips;
    QList<QIcon> m_headerImages;
    bool m_checkboxes = false;
};
