#pragma once

#include "AppExport.h"

#include <QString>

namespace yemaro {

// The round's winner as the screen tells it: recorded once the contract's state names them
// (told under the phases' timer while those run), then shown in the thanks block, once, as
// the way out begins.
class APP_EXPORT DrawWinner
{
public:
    void registrar(const QString &direccion, int numero);
    void mostrar() { m_mostrando = true; }

    bool registrado() const { return m_registrado; }
    // Recorded with an address and a number: something to show.
    bool conocido() const { return m_registrado && m_numero > 0 && !m_direccion.isEmpty(); }
    bool mostrando() const { return m_mostrando; }
    QString direccion() const { return m_direccion; }
    QString direccionCorta() const;
    int numero() const { return m_numero; }

private:
    QString m_direccion;
    int m_numero = 0;
    bool m_registrado = false;
    bool m_mostrando = false;
};

} // namespace yemaro
