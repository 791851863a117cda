/*
 * Serves the history rows to a QML list through named roles and signals as little change as it
 * can. Rows arrive as a whole list in setFilas, and data() works out each role on request from the
 * stored row, the link prefix and the set of rounds without calls. That set is held apart from the
 * rows, so a round's calls can be hidden without changing its row.
 */
#include "history/HistoryListModel.h"

#include "chain/RoundPush.h"

#include <QVariantList>
#include <QVariantMap>

namespace yemaro {

HistoryListModel::HistoryListModel(QObject *parent) : QAbstractListModel(parent) {}

void HistoryListModel::setFilas(const QList<history::Fila> &filas)
{
    // The size test must come first: std::equal with three iterators would read past a shorter
    // m_filas. Rounds 7, 5 followed by 7, 5 update in place; 8, 7, 5 resets the list.
    const bool mismaForma = filas.size() == m_filas.size()
        && std::equal(filas.cbegin(), filas.cend(), m_filas.cbegin(), [](const history::Fila &a, const history::Fila &b) {
               return a.entrada.ronda == b.entrada.ronda;
           });
    if (mismaForma) {
        for (qsizetype i = 0; i < filas.size(); ++i) {
            if (filas[i] == m_filas[i])
                continue;
            // Stored before the signal, because a view may call data() while handling it.
            m_filas[i] = filas[i];
            Q_EMIT dataChanged(index(int(i)), index(int(i)));
        }
        return;
    }
    beginResetModel();
    m_filas = filas;
    endResetModel();
    Q_EMIT countChanged();
}

void HistoryListModel::setSinAcciones(const QSet<quint64> &rondas)
{
    if (rondas == m_sinAcciones)
        return;
    // Only rounds found in exactly one of the two sets are signalled: going from {4, 5} to {5, 6}
    // refreshes 4 and 6.
    const QSet<quint64> antes = std::exchange(m_sinAcciones, rondas);
    for (qsizetype i = 0; i < m_filas.size(); ++i) {
        const quint64 ronda = m_filas[i].entrada.ronda;
        if (antes.contains(ronda) != m_sinAcciones.contains(ronda))
            Q_EMIT dataChanged(index(int(i)), index(int(i)), {AccionesRole});
    }
}

int HistoryListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_filas.size());
}

QVariant HistoryListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_filas.size())
        return {};
    const history::Fila &fila = m_filas.at(index.row());
    switch (role) {
    case TituloRole:
        return history::nombreCanasta(fila.entrada.nido, fila.entrada.canasta);
    case DetalleRole:
        return history::detalleDe(fila);
    case EstadoRole:
        return int(fila.estado);
    case EstadoTextoRole:
        return history::textoEstado(fila);
    case EnCursoRole:
        return history::enCurso(fila.estado);
    case EnlaceRole:
        return history::enlaceDe(fila, m_explorador);
    case RondaRole:
        return qint64(fila.entrada.ronda);
    case AccionesRole: {
        QVariantList acciones;
        if (m_sinAcciones.contains(fila.entrada.ronda))
            return acciones;
        for (const chains::RoundCall accion : history::accionesDe(fila))
            acciones.append(QVariantMap{{QStringLiteral("accion"), int(accion)},
                                        {QStringLiteral("nombre"), chains::RoundPush::nombre(accion)}});
        return acciones;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> HistoryListModel::roleNames() const
{
    return {{TituloRole, "titulo"},
            {DetalleRole, "detalle"},
            {EstadoRole, "estado"},
            {EstadoTextoRole, "estadoTexto"},
            {EnCursoRole, "enCurso"},
            {EnlaceRole, "enlace"},
            {RondaRole, "ronda"},
            {AccionesRole, "acciones"}};
}

} // namespace yemaro
