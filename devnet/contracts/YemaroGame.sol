// SPDX-License-Identifier: UNLICENSED
pragma solidity 0.8.30;

import {VRFConsumerBaseV2Plus} from "@chainlink/contracts/src/v0.8/vrf/dev/VRFConsumerBaseV2Plus.sol";
import {VRFV2PlusClient} from "@chainlink/contracts/src/v0.8/vrf/dev/libraries/VRFV2PlusClient.sol";
import {Pausable} from "@openzeppelin/contracts/utils/Pausable.sol";
import {ReentrancyGuardTransient} from "@openzeppelin/contracts/utils/ReentrancyGuardTransient.sol";

/// @title Yemaro game
/// @notice Players pay an entry into one of three nests and receive a payment hash; with it
/// they take a place in one of ten baskets of that nest. When a basket's ten places are
/// taken, a random word from the VRF coordinator (Chainlink VRF v2.5, paid from the
/// operator's subscription in native coin) draws the winner, who gets 90 % of the pot; the
/// owner gets the rest. If the winner cannot be paid the draw is void and every player's
/// entry goes back to them.
///
/// Money never gets stuck: every payment is a call with bounded gas, and an amount that
/// cannot be delivered is credited to its receiver, who withdraws it with `retirar` to an
/// address of their choice.
///
/// The owner sets prices and the draw settings, and can pause new payments; nothing the
/// owner can do moves a player's paid amount or changes a draw: a request is answered
/// only by the coordinator it was made to, and a drawn round is final.
contract YemaroGame is VRFConsumerBaseV2Plus, Pausable, ReentrancyGuardTransient {
    uint256 public constant NIDOS = 3;
    uint256 public constant CANASTAS = 10;
    uint256 public constant PLAZAS = 10;
    uint256 public constant PORCENTAJE_GANADOR = 90;
    /// Player numbers are drawn from 1..NUMERO_MAXIMO.
    uint256 public constant NUMERO_MAXIMO = 999;
    /// Gas handed to each receiver of a payment: enough for a smart-contract wallet's
    /// receive hook, too little to do harm, and a bound on the cost of a whole payout.
    uint256 public constant GAS_POR_PAGO = 40_000;
    /// Blocks after which a draw whose randomness never came may be asked for again.
    uint256 public constant BLOQUES_PARA_REINTENTO = 256;

    /// What a payment hash stands for. Packed in one slot.
    struct Pago {
        address dueno;
        uint8 nido;
        bool usado;
        uint80 monto;
    }

    /// One place in a basket: the player, the entry paid and the player's number. One slot.
    struct Plaza {
        address jugador;
        uint80 monto;
        uint16 numero;
    }

    /// One round of a basket: its ten places and the state of its draw. A finished round
    /// stays readable by id after the basket has moved on to the next one.
    struct Ronda {
        uint8 nido;
        uint8 canasta;
        bool sorteada;
        /// The drawn place, meaningful once `sorteada`.
        uint8 indiceGanador;
        uint64 bloqueSolicitud;
        /// The newest randomness request; an older one still decides if answered first.
        uint256 solicitud;
        Plaza[] plazas;
    }

    /// Draw settings, sent with every randomness request.
    bytes32 public keyHash;
    uint256 public subscriptionId;
    uint16 public requestConfirmations;
    uint32 public callbackGasLimit;

    mapping(uint256 nido => uint256) private _precios;
    mapping(address jugador => uint256) private _nonces;
    mapping(bytes32 hashPago => Pago) private _pagos;
    mapping(uint256 ronda => Ronda) private _rondas;
    mapping(uint256 nido => mapping(uint256 canasta => uint256 ronda)) private _rondaActual;
    /// Which round an open randomness request belongs to, per coordinator asked: a
    /// coordinator set later cannot answer a request made to another.
    mapping(address coordinador => mapping(uint256 solicitud => uint256 ronda)) private _rondaDeSolicitud;
    /// Amounts that could not be delivered, withdrawable by their receiver.
    mapping(address => uint256) public saldoPendiente;
    uint256 public totalRondas;
    uint256 public totalPendiente;

    event HashGenerado(address indexed jugador, uint256 indexed nido, bytes32 hashPago);
    // The draw's outcome names its round last: a basket runs one round after another, and a
    // reader tells a finished round's late logs from the next round's by it.
    event GanadorDeclarado(
        uint256 indexed nido, uint256 indexed canasta, address indexed ganador, uint256 numero, uint256 ronda
    );
    event Reembolsado(
        uint256 indexed nido, uint256 indexed canasta, address indexed jugador, uint256 monto, uint256 ronda
    );
    /// `monto` is what stays owed to `destinatario`, now withdrawable with `retirar`.
    event PagoFallido(
        uint256 indexed nido, uint256 indexed canasta, address indexed destinatario, uint256 monto, uint256 ronda
    );

    event EntradaRegistrada(
        uint256 indexed nido, uint256 indexed canasta, address indexed jugador, uint256 numero, uint256 ronda
    );
    event SorteoSolicitado(uint256 indexed nido, uint256 indexed canasta, uint256 indexed ronda, uint256 solicitud);
    event PremioPagado(
        uint256 indexed nido,
        uint256 indexed canasta,
        address indexed ganador,
        uint256 premio,
        uint256 comision,
        uint256 ronda
    );
    event Retirado(address indexed titular, address indexed destino, uint256 monto);
    event PrecioActualizado(uint256 indexed nido, uint256 precio);
    event SorteoConfigurado(
        bytes32 keyHash, uint256 subscriptionId, uint16 requestConfirmations, uint32 callbackGasLimit
    );

    constructor(
        address coordinator,
        bytes32 keyHash_,
        uint256 subscriptionId_,
        uint16 requestConfirmations_,
        uint32 callbackGasLimit_
    ) VRFConsumerBaseV2Plus(coordinator) {
        _configurarSorteo(keyHash_, subscriptionId_, requestConfirmations_, callbackGasLimit_);
        _precios[1] = 0.01 ether;
        _precios[2] = 0.02 ether;
        _precios[3] = 0.03 ether;
        emit PrecioActualizado(1, 0.01 ether);
        emit PrecioActualizado(2, 0.02 ether);
        emit PrecioActualizado(3, 0.03 ether);
    }

    // ---------------------------------------------------------------- entries

    function precioNido(uint256 nido) external view returns (uint256) {
        require(_nidoValido(nido), "Nido invalido");
        return _precios[nido];
    }

    function obtenerNonce(address jugador) external view returns (uint256) {
        return _nonces[jugador];
    }

    /// Pays one entry into `nido` and issues its payment hash through `HashGenerado`.
    /// `nonce` must be the payer's current `obtenerNonce`, so a replayed or doubled
    /// payment fails instead of paying twice.
    function pagarEntrada(uint256 nido, bytes32 compromiso, uint256 nonce) external payable nonReentrant whenNotPaused {
        require(_nidoValido(nido), "Nido invalido");
        require(msg.value == _precios[nido], "Monto incorrecto");
        require(nonce == _nonces[msg.sender], "Nonce invalido");
        _nonces[msg.sender] = nonce + 1;

        // The payer's secret commitment and the previous block's hash keep the payment
        // hash unknown to anyone before the payment is mined; payer and nonce keep it unique.
        bytes32 hashPago = keccak256(
            abi.encode(
                compromiso,
                msg.sender,
                nido,
                nonce,
                block.chainid,
                address(this),
                blockhash(block.number - 1),
                block.prevrandao,
                block.timestamp
            )
        );
        require(_pagos[hashPago].dueno == address(0), "Hash repetido");
        _pagos[hashPago] = Pago({dueno: msg.sender, nido: uint8(nido), usado: false, monto: uint80(msg.value)});
        emit HashGenerado(msg.sender, nido, hashPago);
    }

    function hashesUsados(bytes32 hashPago) external view returns (bool) {
        return _pagos[hashPago].usado;
    }

    /// Spends `hashPago` for a place in basket `canasta` of `nido`. `firma` is the sender's
    /// personal-message signature (EIP-191) of keccak256(bytes(userId)).
    function entrarCanasta(
        string calldata userId,
        bytes calldata firma,
        bytes32 hashPago,
        uint256 nido,
        uint256 canasta
    ) external nonReentrant {
        // The checks run in the order the client reports them: a spent hash first, then a
        // hash of another nest, then one that is not the sender's, then the signature. A
        // hash that was never issued has no owner and counts as not the sender's.
        Pago storage pago = _pagos[hashPago];
        require(!pago.usado, "Hash ya utilizado");
        require(pago.dueno != address(0), "Hash no pertenece al remitente");
        require(pago.nido == nido, "Hash no corresponde al nido");
        require(pago.dueno == msg.sender, "Hash no pertenece al remitente");
        require(_firmaValida(userId, firma, msg.sender), "Firma no validada");
        require(canasta >= 1 && canasta <= CANASTAS, "Canasta invalida");

        // A full basket keeps showing its finished round until this entry opens the next one.
        uint256 idRonda = _rondaActual[nido][canasta];
        if (idRonda == 0 || _rondas[idRonda].plazas.length == PLAZAS) {
            idRonda = ++totalRondas;
            Ronda storage nueva = _rondas[idRonda];
            nueva.nido = uint8(nido);
            nueva.canasta = uint8(canasta);
            _rondaActual[nido][canasta] = idRonda;
        }
        Ronda storage ronda = _rondas[idRonda];

        uint256 ocupadas = ronda.plazas.length;
        uint256[] memory tomados = new uint256[](ocupadas);
        for (uint256 i = 0; i < ocupadas; ++i) {
            Plaza storage plaza = ronda.plazas[i];
            require(plaza.jugador != msg.sender, "Ya estas en esta canasta");
            tomados[i] = plaza.numero;
        }

        pago.usado = true;
        uint256 numero = _numeroNuevo(hashPago, idRonda, tomados);
        ronda.plazas.push(Plaza({jugador: msg.sender, monto: pago.monto, numero: uint16(numero)}));
        emit EntradaRegistrada(nido, canasta, msg.sender, numero, idRonda);

        if (ocupadas + 1 == PLAZAS) {
            _solicitarSorteo(idRonda);
        }
    }

    function obtenerJugadores(uint256 nido, uint256 canasta) external view returns (address[] memory) {
        return jugadoresDeRonda(_rondaActual[nido][canasta]);
    }

    function jugadoresEnCanasta(uint256 nido, uint256 canasta) external view returns (uint256) {
        return _rondas[_rondaActual[nido][canasta]].plazas.length;
    }

    /// The player's number in the basket's current round, 0 when the player is not in it.
    function numeroDeJugador(address jugador, uint256 nido, uint256 canasta) external view returns (uint256) {
        Plaza[] storage plazas = _rondas[_rondaActual[nido][canasta]].plazas;
        for (uint256 i = 0; i < plazas.length; ++i) {
            if (plazas[i].jugador == jugador) return plazas[i].numero;
        }
        return 0;
    }

    /// Id of the round the basket shows (0 before its first entry).
    function rondaActual(uint256 nido, uint256 canasta) external view returns (uint256) {
        return _rondaActual[nido][canasta];
    }

    function jugadoresDeRonda(uint256 idRonda) public view returns (address[] memory jugadores) {
        Plaza[] storage plazas = _rondas[idRonda].plazas;
        jugadores = new address[](plazas.length);
        for (uint256 i = 0; i < plazas.length; ++i) {
            jugadores[i] = plazas[i].jugador;
        }
    }

    function estadoRonda(uint256 idRonda)
        external
        view
        returns (uint256 nido, uint256 canasta, uint256 jugadores, bool sorteada, uint256 solicitud, uint256 bloqueSolicitud)
    {
        Ronda storage ronda = _rondas[idRonda];
        return (ronda.nido, ronda.canasta, ronda.plazas.length, ronda.sorteada, ronda.solicitud, ronda.bloqueSolicitud);
    }

    /// The player the round's draw picked and their number; zero address and 0 until the
    /// round is drawn. What a client checks a GanadorDeclarado log against.
    function ganadorDeRonda(uint256 idRonda) external view returns (address ganador, uint256 numero) {
        Ronda storage ronda = _rondas[idRonda];
        if (!ronda.sorteada) return (address(0), 0);
        Plaza storage plaza = ronda.plazas[ronda.indiceGanador];
        return (plaza.jugador, plaza.numero);
    }

    // ---------------------------------------------------------------- the draw

    /// The round a request of the current coordinator's belongs to; 0 when none waits for it.
    function rondaDeSolicitud(uint256 solicitud) external view returns (uint256) {
        return _rondaDeSolicitud[address(s_vrfCoordinator)][solicitud];
    }

    /// The coordinator's answer (the base lets only the coordinator in). The winner is the
    /// player at place `randomWords[0] % 10`, in the order of `jugadoresDeRonda`. The first
    /// answer to any request of a waiting round decides; later ones change nothing.
    function fulfillRandomWords(uint256 requestId, uint256[] calldata randomWords) internal override nonReentrant {
        require(randomWords.length > 0, "Sin palabra aleatoria");
        uint256 idRonda = _rondaDeSolicitud[msg.sender][requestId];
        if (idRonda == 0) return;
        delete _rondaDeSolicitud[msg.sender][requestId];
        Ronda storage ronda = _rondas[idRonda];
        if (ronda.sorteada) return;
        ronda.sorteada = true;
        _liquidar(idRonda, randomWords[0]);
    }

    /// Asks the coordinator again for a round whose randomness has not come after
    /// BLOQUES_PARA_REINTENTO blocks. Open to anyone: it cannot change an outcome that is
    /// not yet known, and it keeps a silent coordinator from holding the pot for ever. The
    /// earlier request stays valid: whichever answer lands first decides.
    function reintentarSorteo(uint256 idRonda) external nonReentrant {
        Ronda storage ronda = _rondas[idRonda];
        require(ronda.plazas.length == PLAZAS && !ronda.sorteada && ronda.solicitud != 0, "Ronda sin sorteo pendiente");
        require(block.number >= uint256(ronda.bloqueSolicitud) + BLOQUES_PARA_REINTENTO, "Sorteo aun en espera");
        _solicitarSorteo(idRonda);
    }

    // ---------------------------------------------------------------- withdrawals

    /// Sends the caller's undelivered amounts to `destino`, which may be another address of
    /// theirs when the first one cannot receive.
    function retirar(address payable destino) external nonReentrant {
        require(destino != address(0), "Destino invalido");
        uint256 monto = saldoPendiente[msg.sender];
        require(monto > 0, "Nada que retirar");
        saldoPendiente[msg.sender] = 0;
        totalPendiente -= monto;
        (bool ok,) = destino.call{value: monto}("");
        require(ok, "Retiro fallido");
        emit Retirado(msg.sender, destino, monto);
    }

    // ---------------------------------------------------------------- owner

    /// New price for future payments; hashes already issued keep the amount paid for them.
    function fijarPrecioNido(uint256 nido, uint256 precio) external onlyOwner {
        require(_nidoValido(nido), "Nido invalido");
        require(precio > 0 && precio <= type(uint80).max, "Precio invalido");
        _precios[nido] = precio;
        emit PrecioActualizado(nido, precio);
    }

    /// New draw settings for the requests made from now on; requests already made keep theirs.
    function configurarSorteo(
        bytes32 keyHash_,
        uint256 subscriptionId_,
        uint16 requestConfirmations_,
        uint32 callbackGasLimit_
    ) external onlyOwner {
        _configurarSorteo(keyHash_, subscriptionId_, requestConfirmations_, callbackGasLimit_);
    }

    /// Stops new payments only: open rounds still fill with hashes already paid, draw and pay.
    function pausar() external onlyOwner {
        _pause();
    }

    function reanudar() external onlyOwner {
        _unpause();
    }

    // ---------------------------------------------------------------- internals

    function _nidoValido(uint256 nido) private pure returns (bool) {
        return nido >= 1 && nido <= NIDOS;
    }

    function _configurarSorteo(
        bytes32 keyHash_,
        uint256 subscriptionId_,
        uint16 requestConfirmations_,
        uint32 callbackGasLimit_
    ) private {
        require(requestConfirmations_ > 0 && callbackGasLimit_ > 0, "Sorteo invalido");
        keyHash = keyHash_;
        subscriptionId = subscriptionId_;
        requestConfirmations = requestConfirmations_;
        callbackGasLimit = callbackGasLimit_;
        emit SorteoConfigurado(keyHash_, subscriptionId_, requestConfirmations_, callbackGasLimit_);
    }

    function _solicitarSorteo(uint256 idRonda) private {
        Ronda storage ronda = _rondas[idRonda];
        address coordinador = address(s_vrfCoordinator);
        uint256 solicitud = s_vrfCoordinator.requestRandomWords(
            VRFV2PlusClient.RandomWordsRequest({
                keyHash: keyHash,
                subId: subscriptionId,
                requestConfirmations: requestConfirmations,
                callbackGasLimit: callbackGasLimit,
                numWords: 1,
                extraArgs: VRFV2PlusClient._argsToBytes(VRFV2PlusClient.ExtraArgsV1({nativePayment: true}))
            })
        );
        require(_rondaDeSolicitud[coordinador][solicitud] == 0, "Solicitud invalida");
        ronda.solicitud = solicitud;
        ronda.bloqueSolicitud = uint64(block.number);
        _rondaDeSolicitud[coordinador][solicitud] = idRonda;
        emit SorteoSolicitado(ronda.nido, ronda.canasta, idRonda, solicitud);
    }

    /// A number in 1..NUMERO_MAXIMO not yet taken in the round. It depends on the block the
    /// entry lands in, so nobody knows it before the entry is mined.
    function _numeroNuevo(bytes32 hashPago, uint256 idRonda, uint256[] memory tomados)
        private
        view
        returns (uint256 numero)
    {
        bytes32 semilla = keccak256(
            abi.encode(hashPago, msg.sender, idRonda, tomados.length, blockhash(block.number - 1), block.prevrandao)
        );
        bool libre = false;
        while (!libre) {
            numero = uint256(semilla) % NUMERO_MAXIMO + 1;
            libre = true;
            for (uint256 i = 0; i < tomados.length; ++i) {
                if (tomados[i] == numero) {
                    libre = false;
                    break;
                }
            }
            semilla = keccak256(abi.encode(semilla));
        }
    }

    function _liquidar(uint256 idRonda, uint256 palabra) private {
        Ronda storage ronda = _rondas[idRonda];
        Plaza[] storage plazas = ronda.plazas;
        uint256 indiceGanador = palabra % PLAZAS;
        ronda.indiceGanador = uint8(indiceGanador);
        Plaza memory ganador = plazas[indiceGanador];

        uint256 bote = 0;
        for (uint256 i = 0; i < PLAZAS; ++i) {
            bote += plazas[i].monto;
        }
        emit GanadorDeclarado(ronda.nido, ronda.canasta, ganador.jugador, ganador.numero, idRonda);
        if (!_pagarPremio(idRonda, ganador.jugador, bote)) {
            _anular(idRonda, indiceGanador);
        }
    }

    /// 90 % of the pot to the winner and the rest to the owner; false when the winner
    /// refuses it, and nothing is paid then.
    function _pagarPremio(uint256 idRonda, address ganador, uint256 bote) private returns (bool) {
        uint256 premio = bote * PORCENTAJE_GANADOR / 100;
        uint256 comision = bote - premio;
        if (!_enviar(ganador, premio)) return false;
        Ronda storage ronda = _rondas[idRonda];
        emit PremioPagado(ronda.nido, ronda.canasta, ganador, premio, comision, idRonda);
        address propietario = owner();
        if (!_enviar(propietario, comision)) {
            _acreditar(idRonda, propietario, comision);
        }
        return true;
    }

    /// The winner refuses the prize: the draw is void and each player gets their own entry
    /// back; the winner's stays here for them to withdraw.
    function _anular(uint256 idRonda, uint256 indiceGanador) private {
        Ronda storage ronda = _rondas[idRonda];
        Plaza[] storage plazas = ronda.plazas;
        _acreditar(idRonda, plazas[indiceGanador].jugador, plazas[indiceGanador].monto);
        for (uint256 i = 0; i < PLAZAS; ++i) {
            if (i == indiceGanador) continue;
            Plaza memory plaza = plazas[i];
            if (_enviar(plaza.jugador, plaza.monto)) {
                emit Reembolsado(ronda.nido, ronda.canasta, plaza.jugador, plaza.monto, idRonda);
            } else {
                _acreditar(idRonda, plaza.jugador, plaza.monto);
            }
        }
    }

    function _acreditar(uint256 idRonda, address destinatario, uint256 monto) private {
        saldoPendiente[destinatario] += monto;
        totalPendiente += monto;
        Ronda storage ronda = _rondas[idRonda];
        emit PagoFallido(ronda.nido, ronda.canasta, destinatario, monto, idRonda);
    }

    /// Pays `monto` to `destino` with at most GAS_POR_PAGO gas and without copying any
    /// returned data, so a receiver can neither block the payout nor make it run out of gas.
    function _enviar(address destino, uint256 monto) private returns (bool ok) {
        if (monto == 0) return true;
        // With too little gas left the callee would get less than GAS_POR_PAGO and a
        // willing receiver could be recorded as refusing; fail the whole answer instead,
        // so it is sent again with enough gas.
        require(gasleft() >= GAS_POR_PAGO * 64 / 63 + 20_000, "Gas insuficiente para pagar");
        uint256 gasPago = GAS_POR_PAGO;
        assembly ("memory-safe") {
            ok := call(gasPago, destino, monto, 0, 0, 0, 0)
        }
    }

    function _firmaValida(string calldata userId, bytes calldata firma, address firmante) private pure returns (bool) {
        if (firma.length != 65) return false;
        bytes32 r = bytes32(firma[0:32]);
        bytes32 s = bytes32(firma[32:64]);
        uint8 v = uint8(firma[64]);
        if (v != 27 && v != 28) return false;
        // Only the lower half of s, so a signature has one form (EIP-2).
        if (uint256(s) > 0x7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF5D576E7357A4501DDFE92F46681B20A0) return false;
        bytes32 digest =
            keccak256(abi.encodePacked("\x19Ethereum Signed Message:\n32", keccak256(bytes(userId))));
        address recuperado = ecrecover(digest, v, r, s);
        return recuperado != address(0) && recuperado == firmante;
    }
}
