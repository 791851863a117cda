/*
 * Stores the winner's address and number together, and shortens the address for display through
 * shortText.
 */
#include "incubator/DrawWinner.h"

#include "shell/DisplayFormat.h"

namespace yemaro {

void DrawWinner::registrar(const QString &direccion, int numero)
{
    m_direccion = direccion;
    m_numero = numero;
    m_registrado = true;
}

QString DrawWinner::direccionCorta() const
{
    return shortText(m_direccion);
}

} // namespace yemaro
