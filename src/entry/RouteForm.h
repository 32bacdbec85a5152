#pragma once

#include "data/AdministrationRoutes.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <cstdint>
#include <string_view>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace pylo::entry {

// The routes of administration as the route picker's grid shows them.
class RouteListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    RouteListModel(const std::vector<data::RouteRow>& routes, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const std::vector<data::RouteRow>& m_routes;
};

// The position of a prescription row's route in the list: the route with the
// row's description and code, else the first with its description, else the
// first with its code; -1 when none fits.
int routeIndexOf(const std::vector<data::RouteRow>& routes, std::int32_t iroute, std::string_view sroute);

// The route picker "选择给药途径": a list of the routes in description order
// and a box that moves the selection to the first route that begins with
// what is typed.
class TfrmRoute : public QDialog
{
    Q_OBJECT

public:
    // The routes must outlive the dialog; `current` is the route selected when
    // it opens, none when it is -1.
    TfrmRoute(QWidget* owner, const std::vector<data::RouteRow>& routes, int current);

    void edtInputChange(const QString& text);
    void wwDBGrid1DblClick();
    // The selected route, or -1 when the list is empty.
    int currentRoute() const;

    QLabel* Label1;
    QLineEdit* edtInput;
    QTableView* wwDBGrid1;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;

private:
    const std::vector<data::RouteRow>& m_routes;
    RouteListModel* m_model;
};

} // namespace pylo::entry
