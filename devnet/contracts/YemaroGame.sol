// SPDX-License-Identifier: UNLICENSED
pragma solidity 0.8.30;

import {IVRFCoordinatorV2Plus} from "@chainlink/contracts/src/v0.8/vrf/dev/interfaces/IVRFCoordinatorV2Plus.sol";
import {VRFV2PlusClient} from "@chainlink/contracts/src/v0.8/vrf/dev/libraries/VRFV2PlusClient.sol";
import {Ownable} from "@openzeppelin/contracts/access/Ownable.sol";
import {Ownable2Step} from "@openzeppelin/contracts/access/Ownable2Step.sol";
import {Pausable} from "@openzeppelin/contracts/utils/Pausable.sol";
import {ReentrancyGuardTransient} from "@openzeppelin/contracts/utils/ReentrancyGuardTransient.sol";

/// What the game reads of Chainlink's VRF v2.5 coordinator to refuse settings it would never
/// answer: a key hash that names no gas lane, and a callback gas limit above its maximum.
interface ICoordinadorVrfAjustes {
    function s_provingKeys(bytes32 keyHash) external view returns (bool exists, uint64 maxGas);

    function s_config()
        external
        view
        returns (
            uint16 minimumRequestConfirmations,
            uint32 maxGasLimit,
            bool reentrancyLock,
            uint32 stalenessSeconds,
            uint32 gasAfterPaymentCalculation,
            uint32 fulfillmentFlatFeeNativePPM,
            uint32 fulfillmentFlatFeeLinkDiscountPPM,
            uint8 nativePremiumPercentage,
            uint8 linkPremiumPercentage
        );
}

/// @title Yemaro game
/// @notice Players pay an entry into one of three nests and receive a payment hash; with it
/// they take a place in one of ten baskets of that nest. When a basket's ten places are
/// taken, one random word from the VRF coordinator (Chainlink VRF v2.5, paid from the
/// operator's subscription in native coin) draws the winner, who is paid 90 % of the pot;
/// the other 10 % is credited to the owner. If the winner refuses the payment the draw is
/// void and every player's entry goes back to them.
///
/// The answer always decides. The coordinator's answer to a round's request is recorded
/// whatever else is running, and the winner follows from the recorded word alone: the
/// payout runs in the answer when it fits, and otherwise in `liquidarSorteo`, which anyone
/// may call and which cannot change the outcome. A round whose word is recorded can never be
/// voided. A request the coordinator refuses never fails the tenth entry: the full round
/// waits with its draw not asked, and anyone may ask it again (`solicitarSorteo`); nobody has
/// seen any randomness for it, since no request was ever accepted.
///
/// What the owner cannot do: the coordinator and the subscription are fixed at deployment,
/// a request once accepted is never made again, the answer's gas use is bounded whatever
/// the receivers do, a round keeps the price it opened with, and pausing stops new payments
/// only. Money can always leave: an unused hash can be refunded at any time; a round that
/// does not fill within PLAZO_LLENADO, whose price changed while it was open, whose draw
/// could not be asked within PLAZO_SOLICITUD or whose draw does not come within
/// PLAZO_SORTEO can be voided by anyone (its hashes become unused again); and whatever could
/// not be delivered is credited to its receiver, who withdraws it with `retirar`.
contract YemaroGame is Ownable2Step, Pausable, ReentrancyGuardTransient {
    uint256 public constant NIDOS = 3;
    uint256 public constant CANASTAS = 10;
    uint256 public constant PLAZAS = 10;
    uint256 public constant PORCENTAJE_GANADOR = 90;
    /// Player numbers are drawn from 1..NUMERO_MAXIMO.
    uint256 public constant NUMERO_MAXIMO = 999;
    /// Gas handed to each receiver of a payment: enough for a smart-contract wallet's
    /// receive hook, too little to do harm, and a bound on the cost of a whole payout.
    uint256 public constant GAS_POR_PAGO = 40_000;
    /// Gas kept back before each payment so that a receiver that burns its whole allowance
    /// still leaves enough to record the outcome.
    uint256 private constant RESERVA_POR_PAGO = 30_000;
    /// The coordinator's own bounds on BNB Smart Chain.
    uint16 public constant CONFIRMACIONES_MINIMAS = 3;
    uint16 public constant CONFIRMACIONES_MAXIMAS = 200;
    uint32 public constant GAS_MAXIMO_CALLBACK = 2_500_000;
    /// Gas the answer must still hold to pay a round out there and then: the costliest
    /// payout measured at exact gas on Chainlink's coordinator (a refusing winner and nine
    /// refunds, each receiver delegated to a cold contract of its own that burns its whole
    /// allowance: under 850 000 gas) with a margin. With less, the answer only records its
    /// word and the payout waits for `liquidarSorteo`.
    uint256 public constant GAS_LIQUIDACION = 1_000_000;
    /// The callback gas limit never goes below it: the payout bound plus recording the word,
    /// so an answer settles at once and no receiver can make it run out of gas.
    uint32 public constant GAS_MINIMO_CALLBACK = 1_100_000;
    /// Gas handed to the coordinator for the draw's request. A fixed amount, so that the
    /// sender of the tenth entry cannot starve the request into a refusal (and an estimate
    /// cannot settle on one): only the coordinator's own refusal leaves a draw not asked.
    uint256 public constant GAS_SOLICITUD = 250_000;
    /// What the tenth entry still needs after the request to record it.
    uint256 private constant RESERVA_SOLICITUD = 60_000;
    /// A round that has not filled this long after its first entry can be voided.
    uint256 public constant PLAZO_LLENADO = 7 days;
    /// A full round whose draw has not come this long after its request can be voided.
    /// Chainlink's node keeps trying an answer it could not pay for (a subscription short of
    /// BNB, say) for 24 hours; an answer in that window must find the round still waiting,
    /// or a player who read the pending answer could void the draw he lost. Three days put
    /// the deadline two whole days past the last try, whatever the node's clock or a late
    /// top-up. Time, not blocks: block times change with the chain's forks.
    uint256 public constant PLAZO_SORTEO = 3 days;
    /// A full round whose draw the coordinator refused to take (a removed consumer, a
    /// cancelled subscription, a lowered gas maximum) can be voided this long after it
    /// filled, unless someone asked it again successfully in between.
    uint256 public constant PLAZO_SOLICITUD = 1 days;

    enum EstadoHash {
        SinUsar,
        Usado,
        Reembolsado
    }

    // New states go last: clients and caches keep the numbers they already know.
    enum EstadoRonda {
        Abierta,
        EsperandoSorteo,
        Pagada,
        Anulada,
        /// Full, its draw not asked: the coordinator refused the request.
        SinSolicitar,
        /// The draw's word is recorded; its payout waits for `liquidarSorteo`.
        PorLiquidar
    }

    enum MotivoAnulacion {
        Ninguno,
        GanadorRechazaPago,
        SinCompletarATiempo,
        SorteoNoLlego,
        /// The nest's price changed while the round was open.
        PrecioCambiado,
        /// Full, but the coordinator would not take its draw within PLAZO_SOLICITUD.
        SorteoNoSolicitado
    }

    /// What a payment hash stands for. One slot.
    struct Pago {
        address dueno;
        uint8 nido;
        EstadoHash estado;
        uint80 monto;
    }

    /// One place in a basket's round: the player, the number drawn for them and the hash
    /// they entered with (given back as unused if the round is voided by a deadline).
    struct Plaza {
        address jugador;
        uint16 numero;
        bytes32 hashPago;
    }

    /// One round of a basket. Every place paid `precio`. A finished round stays readable by
    /// id after the basket has moved on to the next one.
    struct Ronda {
        uint8 nido;
        uint8 canasta;
        EstadoRonda estado;
        MotivoAnulacion motivo;
        /// The drawn place, meaningful once drawn.
        uint8 indiceGanador;
        uint80 precio;
        uint40 momentoApertura;
        uint40 momentoSolicitud;
        uint48 bloqueSolicitud;
        /// When the tenth place was taken.
        uint40 momentoLlena;
        uint256 solicitud;
        /// The coordinator's word, the draw's one input once recorded (PorLiquidar or later).
        uint256 palabra;
        Plaza[] plazas;
    }

    IVRFCoordinatorV2Plus public immutable coordinador;
    uint256 public immutable subscriptionId;

    /// Draw settings, sent with each round's one randomness request.
    bytes32 public keyHash;
    uint16 public requestConfirmations;
    uint32 public callbackGasLimit;

    mapping(uint256 nido => uint256) private _precios;
    mapping(address jugador => uint256) private _nonces;
    mapping(bytes32 hashPago => Pago) private _pagos;
    mapping(uint256 ronda => Ronda) private _rondas;
    mapping(uint256 nido => mapping(uint256 canasta => uint256 ronda)) private _rondaActual;
    mapping(uint256 solicitud => uint256 ronda) private _rondaDeSolicitud;
    /// Every payment hash and every round of a player, oldest first, so that a client
    /// rebuilds a wallet's history from calls alone.
    mapping(address jugador => bytes32[]) private _hashesDeJugador;
    mapping(address jugador => uint256[]) private _rondasDeJugador;
    /// Amounts credited and not yet withdrawn, by receiver.
    mapping(address => uint256) public saldoPendiente;
    uint256 public totalRondas;
    uint256 public totalPendiente;

    event HashGenerado(address indexed jugador, uint256 indexed nido, bytes32 hashPago);
    event HashReembolsado(address indexed jugador, uint256 indexed nido, bytes32 hashPago, uint256 monto);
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
    /// `motivo` is a MotivoAnulacion.
    event SorteoAnulado(uint256 indexed nido, uint256 indexed canasta, uint256 indexed ronda, uint256 motivo);
    event PremioPagado(
        uint256 indexed nido,
        uint256 indexed canasta,
        address indexed ganador,
        uint256 premio,
        uint256 comision,
        uint256 ronda
    );
    event ComisionAcreditada(address indexed titular, uint256 monto, uint256 indexed ronda);
    event Retirado(address indexed titular, address indexed destino, uint256 monto);
    event PrecioActualizado(uint256 indexed nido, uint256 precio);
    event SorteoConfigurado(bytes32 keyHash, uint16 requestConfirmations, uint32 callbackGasLimit);
    /// The coordinator refused the round's request: the round is full with its draw not asked.
    event SolicitudRechazada(uint256 indexed nido, uint256 indexed canasta, uint256 indexed ronda);
    /// The coordinator's answer, recorded: from here on the word alone decides the round.
    event SorteoRecibido(uint256 indexed nido, uint256 indexed canasta, uint256 indexed ronda, uint256 palabra);
    /// The recorded draw was paid out (or voided by a refusing winner), by `liquidador`.
    event SorteoLiquidado(uint256 indexed nido, uint256 indexed canasta, uint256 indexed ronda, address liquidador);

    constructor(
        address coordinator,
        bytes32 keyHash_,
        uint256 subscriptionId_,
        uint16 requestConfirmations_,
        uint32 callbackGasLimit_
    ) Ownable(msg.sender) {
        require(coordinator.code.length > 0, "Coordinador sin codigo");
        require(subscriptionId_ != 0, "Suscripcion invalida");
        coordinador = IVRFCoordinatorV2Plus(coordinator);
        subscriptionId = subscriptionId_;
        _configurarSorteo(keyHash_, requestConfirmations_, callbackGasLimit_);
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

        // No block data: a payment mined again in another block after a reorganisation gets
        // the same hash, so the hash a client already showed and stored stays valid. Payer
        // and contract nonce keep it unique.
        bytes32 hashPago = keccak256(abi.encode(compromiso, msg.sender, nido, nonce, block.chainid, address(this)));
        require(_pagos[hashPago].dueno == address(0), "Hash repetido");
        _pagos[hashPago] =
            Pago({dueno: msg.sender, nido: uint8(nido), estado: EstadoHash.SinUsar, monto: uint80(msg.value)});
        _hashesDeJugador[msg.sender].push(hashPago);
        emit HashGenerado(msg.sender, nido, hashPago);
    }

    /// True once the hash can no longer enter a basket: used, or refunded.
    function hashesUsados(bytes32 hashPago) external view returns (bool) {
        Pago storage pago = _pagos[hashPago];
        return pago.dueno != address(0) && pago.estado != EstadoHash.SinUsar;
    }

    /// Gives an unused hash's amount back to its payer, as a credit withdrawn with `retirar`.
    /// Never paused: a paid entry can always leave.
    function reembolsarHash(bytes32 hashPago) external nonReentrant {
        Pago storage pago = _pagos[hashPago];
        require(pago.dueno != address(0) && pago.dueno == msg.sender, "Hash no pertenece al remitente");
        require(pago.estado == EstadoHash.SinUsar, "Hash ya utilizado");
        pago.estado = EstadoHash.Reembolsado;
        _sumarSaldo(msg.sender, pago.monto);
        emit HashReembolsado(msg.sender, pago.nido, hashPago, pago.monto);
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
        require(pago.dueno == address(0) || pago.estado == EstadoHash.SinUsar, "Hash ya utilizado");
        require(pago.dueno != address(0), "Hash no pertenece al remitente");
        require(pago.nido == nido, "Hash no corresponde al nido");
        require(pago.dueno == msg.sender, "Hash no pertenece al remitente");
        require(_firmaValida(userId, firma, msg.sender), "Firma no validada");
        require(canasta >= 1 && canasta <= CANASTAS, "Canasta invalida");

        // A finished basket keeps showing its last round until this entry opens the next one.
        uint256 idRonda = _rondaActual[nido][canasta];
        if (idRonda == 0 || _rondas[idRonda].estado != EstadoRonda.Abierta) {
            idRonda = ++totalRondas;
            Ronda storage nueva = _rondas[idRonda];
            nueva.nido = uint8(nido);
            nueva.canasta = uint8(canasta);
            nueva.precio = uint80(_precios[nido]);
            nueva.momentoApertura = uint40(block.timestamp);
            _rondaActual[nido][canasta] = idRonda;
        }
        Ronda storage ronda = _rondas[idRonda];
        // Every place of a round paid the same: a price change never mixes stakes.
        require(pago.monto == ronda.precio, "Monto del hash distinto al de la ronda");

        uint256 ocupadas = ronda.plazas.length;
        uint256[] memory tomados = new uint256[](ocupadas);
        for (uint256 i = 0; i < ocupadas; ++i) {
            Plaza storage plaza = ronda.plazas[i];
            require(plaza.jugador != msg.sender, "Ya estas en esta canasta");
            tomados[i] = plaza.numero;
        }

        pago.estado = EstadoHash.Usado;
        uint256 numero = _numeroNuevo(hashPago, idRonda, tomados);
        ronda.plazas.push(Plaza({jugador: msg.sender, numero: uint16(numero), hashPago: hashPago}));
        _rondasDeJugador[msg.sender].push(idRonda);
        emit EntradaRegistrada(nido, canasta, msg.sender, numero, idRonda);

        if (ocupadas + 1 == PLAZAS) {
            _llenar(idRonda);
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
        return _numeroEnRonda(_rondaActual[nido][canasta], jugador);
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

    /// One round in one call. `sorteada`: the draw came and `ganadorDeRonda` names its
    /// winner (also when that winner refused the prize and the round was voided). `estado`
    /// is an EstadoRonda (open, waiting for its draw, paid, void); `precio` what every place
    /// paid.
    function estadoRonda(uint256 idRonda)
        external
        view
        returns (
            uint256 nido,
            uint256 canasta,
            uint256 jugadores,
            bool sorteada,
            uint256 solicitud,
            uint256 bloqueSolicitud,
            EstadoRonda estado,
            uint256 precio
        )
    {
        Ronda storage ronda = _rondas[idRonda];
        return (
            ronda.nido,
            ronda.canasta,
            ronda.plazas.length,
            _sorteada(ronda),
            ronda.solicitud,
            ronda.bloqueSolicitud,
            ronda.estado,
            ronda.precio
        );
    }

    /// Why a void round was voided (a MotivoAnulacion), and from when `anularRonda` accepts a
    /// round that is still open or waiting (a timestamp; 0 when it never will).
    function anulacionDeRonda(uint256 idRonda) external view returns (MotivoAnulacion motivo, uint256 anulableDesde) {
        Ronda storage ronda = _rondas[idRonda];
        return (ronda.motivo, _anulableDesde(ronda));
    }

    /// The player the round's draw picked and their number; zero address and 0 until the
    /// round is drawn. What a client checks a GanadorDeclarado log against.
    function ganadorDeRonda(uint256 idRonda) external view returns (address ganador, uint256 numero) {
        Ronda storage ronda = _rondas[idRonda];
        if (!_sorteada(ronda)) return (address(0), 0);
        Plaza storage plaza = ronda.plazas[ronda.indiceGanador];
        return (plaza.jugador, plaza.numero);
    }

    // ---------------------------------------------------------------- per-player indexes

    function totalRondasDeJugador(address jugador) external view returns (uint256) {
        return _rondasDeJugador[jugador].length;
    }

    /// Up to `cuantas` of the player's rounds from position `desde`, oldest first, with the
    /// player's number in each. A round voided by a deadline and entered again later with
    /// the same hash appears once per entry.
    function rondasDeJugador(address jugador, uint256 desde, uint256 cuantas)
        external
        view
        returns (uint256[] memory rondas, uint256[] memory numeros)
    {
        uint256[] storage todas = _rondasDeJugador[jugador];
        uint256 n = _tramo(todas.length, desde, cuantas);
        rondas = new uint256[](n);
        numeros = new uint256[](n);
        for (uint256 i = 0; i < n; ++i) {
            rondas[i] = todas[desde + i];
            numeros[i] = _numeroEnRonda(rondas[i], jugador);
        }
    }

    function totalHashesDeJugador(address jugador) external view returns (uint256) {
        return _hashesDeJugador[jugador].length;
    }

    /// Up to `cuantos` of the player's payment hashes from position `desde`, oldest first,
    /// each with its nest, amount and state (an EstadoHash: unused, used, refunded).
    function hashesDeJugador(address jugador, uint256 desde, uint256 cuantos)
        external
        view
        returns (bytes32[] memory hashes, uint256[] memory nidos, uint256[] memory montos, EstadoHash[] memory estados)
    {
        bytes32[] storage todos = _hashesDeJugador[jugador];
        uint256 n = _tramo(todos.length, desde, cuantos);
        hashes = new bytes32[](n);
        nidos = new uint256[](n);
        montos = new uint256[](n);
        estados = new EstadoHash[](n);
        for (uint256 i = 0; i < n; ++i) {
            Pago storage pago = _pagos[todos[desde + i]];
            hashes[i] = todos[desde + i];
            nidos[i] = pago.nido;
            montos[i] = pago.monto;
            estados[i] = pago.estado;
        }
    }

    // ---------------------------------------------------------------- the draw

    /// The round a request belongs to while its answer is awaited; 0 otherwise.
    function rondaDeSolicitud(uint256 solicitud) external view returns (uint256) {
        return _rondaDeSolicitud[solicitud];
    }

    /// The coordinator's answer. Only the coordinator fixed at deployment gets in, and only
    /// the answer to a round's pending request counts, once. It never reverts past the
    /// first check and never drops the answer: the coordinator does not retry, and whoever
    /// delivers an answer first (anyone holding the proof may) must not be able to throw it
    /// away, not even from inside another of the game's calls. The word is recorded first;
    /// the payout follows here when nothing else of the game is running and the gas is
    /// there, and otherwise in `liquidarSorteo`. The winner is the player at place
    /// `randomWords[0] % 10`, in the order of `jugadoresDeRonda`.
    function rawFulfillRandomWords(uint256 requestId, uint256[] calldata randomWords) external {
        require(msg.sender == address(coordinador), "Solo el coordinador");
        uint256 idRonda = _rondaDeSolicitud[requestId];
        if (idRonda == 0 || randomWords.length == 0) return;
        delete _rondaDeSolicitud[requestId];
        Ronda storage ronda = _rondas[idRonda];
        ronda.palabra = randomWords[0];
        ronda.estado = EstadoRonda.PorLiquidar;
        emit SorteoRecibido(ronda.nido, ronda.canasta, idRonda, randomWords[0]);
        if (!_reentrancyGuardEntered() && gasleft() >= GAS_LIQUIDACION) {
            _liquidarConCandado(idRonda);
        }
    }

    /// Pays out a round whose word is recorded: the same winner the word picked, whoever
    /// calls and whenever. Open to anyone, never paused. The gas check keeps a caller from
    /// starving the payout into credits or a false refusal.
    function liquidarSorteo(uint256 idRonda) external nonReentrant {
        require(_rondas[idRonda].estado == EstadoRonda.PorLiquidar, "Ronda sin sorteo por liquidar");
        require(gasleft() >= GAS_LIQUIDACION, "Gas insuficiente para liquidar");
        _liquidar(idRonda, msg.sender);
    }

    /// Asks the draw of a full round whose request the coordinator refused. Open to anyone,
    /// never paused, and safe to repeat: no request of this round was ever accepted, so no
    /// randomness for it has been seen. A refusal reverts, leaving the round as it was.
    function solicitarSorteo(uint256 idRonda) external nonReentrant {
        require(_rondas[idRonda].estado == EstadoRonda.SinSolicitar, "Ronda sin sorteo por solicitar");
        require(_solicitarSorteo(idRonda), "Solicitud rechazada por el coordinador");
    }

    /// Voids a round that can no longer be drawn: open PLAZO_LLENADO after its first entry,
    /// open while its nest's price is no longer the one it opened with, full with its draw
    /// not asked PLAZO_SOLICITUD after it filled, or waiting PLAZO_SORTEO after its request.
    /// Open to anyone, never paused. A round whose word is recorded is never void. Its
    /// players' hashes become unused again, to enter another basket or to be refunded; an
    /// answer that comes later changes nothing.
    function anularRonda(uint256 idRonda) external nonReentrant {
        Ronda storage ronda = _rondas[idRonda];
        uint256 desde = _anulableDesde(ronda);
        require(desde != 0, "Ronda no anulable");
        require(block.timestamp >= desde, "Ronda aun en plazo");
        MotivoAnulacion motivo;
        if (ronda.estado == EstadoRonda.Abierta) {
            motivo = _precioCambiado(ronda) ? MotivoAnulacion.PrecioCambiado : MotivoAnulacion.SinCompletarATiempo;
        } else if (ronda.estado == EstadoRonda.SinSolicitar) {
            motivo = MotivoAnulacion.SorteoNoSolicitado;
        } else {
            motivo = MotivoAnulacion.SorteoNoLlego;
            delete _rondaDeSolicitud[ronda.solicitud];
        }
        ronda.estado = EstadoRonda.Anulada;
        ronda.motivo = motivo;
        Plaza[] storage plazas = ronda.plazas;
        for (uint256 i = 0; i < plazas.length; ++i) {
            _pagos[plazas[i].hashPago].estado = EstadoHash.SinUsar;
        }
        emit SorteoAnulado(ronda.nido, ronda.canasta, idRonda, uint256(motivo));
    }

    // ---------------------------------------------------------------- withdrawals

    /// Sends the caller's credited amounts to `destino`, which may be another address of
    /// theirs when the first one cannot receive. Never paused.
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

    /// New price for rounds opened from now on; hashes already issued keep theirs. A round
    /// still open at the old price could only fill with hashes of that price, which are no
    /// longer sold: anyone may void it at once, and its hashes become unused and refundable.
    function fijarPrecioNido(uint256 nido, uint256 precio) external onlyOwner nonReentrant {
        require(_nidoValido(nido), "Nido invalido");
        require(precio > 0 && precio <= type(uint80).max, "Precio invalido");
        _precios[nido] = precio;
        emit PrecioActualizado(nido, precio);
    }

    /// Draw settings for the requests made from now on, within the coordinator's bounds and
    /// above the answer's gas floor. The coordinator and the subscription cannot change.
    function configurarSorteo(bytes32 keyHash_, uint16 requestConfirmations_, uint32 callbackGasLimit_)
        external
        onlyOwner
        nonReentrant
    {
        _configurarSorteo(keyHash_, requestConfirmations_, callbackGasLimit_);
    }

    /// Stops new payments only: entries with paid hashes, draws, voids, refunds and
    /// withdrawals go on.
    function pausar() external onlyOwner nonReentrant {
        _pause();
    }

    function reanudar() external onlyOwner nonReentrant {
        _unpause();
    }

    /// The commission is credited to the owner: an owner of nobody would leave it stuck.
    function renounceOwnership() public pure override {
        revert("Sin renuncia");
    }

    // ---------------------------------------------------------------- internals

    function _nidoValido(uint256 nido) private pure returns (bool) {
        return nido >= 1 && nido <= NIDOS;
    }

    function _tramo(uint256 total, uint256 desde, uint256 cuantos) private pure returns (uint256) {
        if (desde >= total) return 0;
        uint256 resto = total - desde;
        return cuantos < resto ? cuantos : resto;
    }

    function _numeroEnRonda(uint256 idRonda, address jugador) private view returns (uint256) {
        Plaza[] storage plazas = _rondas[idRonda].plazas;
        for (uint256 i = 0; i < plazas.length; ++i) {
            if (plazas[i].jugador == jugador) return plazas[i].numero;
        }
        return 0;
    }

    function _sorteada(Ronda storage ronda) private view returns (bool) {
        return ronda.estado == EstadoRonda.Pagada
            || (ronda.estado == EstadoRonda.Anulada && ronda.motivo == MotivoAnulacion.GanadorRechazaPago);
    }

    function _precioCambiado(Ronda storage ronda) private view returns (bool) {
        return _precios[ronda.nido] != ronda.precio;
    }

    function _anulableDesde(Ronda storage ronda) private view returns (uint256) {
        if (ronda.estado == EstadoRonda.Abierta && ronda.plazas.length > 0) {
            // Already passed: a round at a price no longer sold can be voided at once.
            if (_precioCambiado(ronda)) return ronda.momentoApertura;
            return uint256(ronda.momentoApertura) + PLAZO_LLENADO;
        }
        if (ronda.estado == EstadoRonda.SinSolicitar) {
            return uint256(ronda.momentoLlena) + PLAZO_SOLICITUD;
        }
        if (ronda.estado == EstadoRonda.EsperandoSorteo) {
            return uint256(ronda.momentoSolicitud) + PLAZO_SORTEO;
        }
        return 0;
    }

    /// Settings the coordinator would answer: a key hash of one of its gas lanes, and a
    /// callback gas limit within its maximum (as well as the game's own bounds). A key hash
    /// of no lane is taken by the coordinator and never answered, and its pending request
    /// would keep the subscription from ever being cancelled.
    function _configurarSorteo(bytes32 keyHash_, uint16 requestConfirmations_, uint32 callbackGasLimit_) private {
        require(
            requestConfirmations_ >= CONFIRMACIONES_MINIMAS && requestConfirmations_ <= CONFIRMACIONES_MAXIMAS
                && callbackGasLimit_ >= GAS_MINIMO_CALLBACK && callbackGasLimit_ <= GAS_MAXIMO_CALLBACK,
            "Sorteo invalido"
        );
        ICoordinadorVrfAjustes ajustes = ICoordinadorVrfAjustes(address(coordinador));
        (bool existe,) = ajustes.s_provingKeys(keyHash_);
        require(existe, "Clave de sorteo desconocida");
        (uint16 minimas, uint32 gasMaximo,,,,,,,) = ajustes.s_config();
        require(requestConfirmations_ >= minimas, "Confirmaciones bajo el minimo del coordinador");
        require(callbackGasLimit_ <= gasMaximo, "Gas del sorteo sobre el maximo del coordinador");
        keyHash = keyHash_;
        requestConfirmations = requestConfirmations_;
        callbackGasLimit = callbackGasLimit_;
        emit SorteoConfigurado(keyHash_, requestConfirmations_, callbackGasLimit_);
    }

    /// The tenth entry fills the round and asks its draw. Whatever the coordinator answers,
    /// the entry stands: a refusal leaves the round full with its draw not asked.
    function _llenar(uint256 idRonda) private {
        Ronda storage ronda = _rondas[idRonda];
        ronda.momentoLlena = uint40(block.timestamp);
        if (!_solicitarSorteo(idRonda)) {
            ronda.estado = EstadoRonda.SinSolicitar;
            emit SolicitudRechazada(ronda.nido, ronda.canasta, idRonda);
        }
    }

    /// The round's request with the settings in force now; false when the coordinator
    /// refuses it (an unknown consumer, a cancelled subscription, a gas limit above its
    /// maximum) or answers with an id that cannot be told apart from another round's.
    function _solicitarSorteo(uint256 idRonda) private returns (bool) {
        require(gasleft() >= GAS_SOLICITUD * 64 / 63 + RESERVA_SOLICITUD, "Gas insuficiente para el sorteo");
        Ronda storage ronda = _rondas[idRonda];
        uint256 solicitud;
        try coordinador.requestRandomWords{gas: GAS_SOLICITUD}(
            VRFV2PlusClient.RandomWordsRequest({
                keyHash: keyHash,
                subId: subscriptionId,
                requestConfirmations: requestConfirmations,
                callbackGasLimit: callbackGasLimit,
                numWords: 1,
                extraArgs: VRFV2PlusClient._argsToBytes(VRFV2PlusClient.ExtraArgsV1({nativePayment: true}))
            })
        ) returns (uint256 id) {
            solicitud = id;
        } catch {
            return false;
        }
        if (solicitud == 0 || _rondaDeSolicitud[solicitud] != 0) return false;
        ronda.estado = EstadoRonda.EsperandoSorteo;
        ronda.solicitud = solicitud;
        ronda.bloqueSolicitud = uint48(block.number);
        ronda.momentoSolicitud = uint40(block.timestamp);
        _rondaDeSolicitud[solicitud] = idRonda;
        emit SorteoSolicitado(ronda.nido, ronda.canasta, idRonda, solicitud);
        return true;
    }

    function _liquidarConCandado(uint256 idRonda) private nonReentrant {
        _liquidar(idRonda, msg.sender);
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

    /// 90 % of the pot to the winner the recorded word picks, the rest credited to the owner
    /// (never sent here, so the owner's address cannot weigh on the payout). A winner who
    /// refuses voids the draw.
    function _liquidar(uint256 idRonda, address liquidador) private {
        Ronda storage ronda = _rondas[idRonda];
        emit SorteoLiquidado(ronda.nido, ronda.canasta, idRonda, liquidador);
        uint256 indiceGanador = ronda.palabra % PLAZAS;
        ronda.indiceGanador = uint8(indiceGanador);
        Plaza storage ganador = ronda.plazas[indiceGanador];
        address direccion = ganador.jugador;
        uint256 bote = uint256(ronda.precio) * PLAZAS;
        uint256 premio = bote * PORCENTAJE_GANADOR / 100;
        uint256 comision = bote - premio;
        emit GanadorDeclarado(ronda.nido, ronda.canasta, direccion, ganador.numero, idRonda);

        if (_hayGasParaPagar()) {
            if (!_enviar(direccion, premio)) {
                _anular(idRonda, indiceGanador);
                return;
            }
        } else {
            // Unreachable with the gas floor; should it happen, the draw still stands and
            // the prize waits for the winner rather than a short answer voiding the draw.
            _acreditar(idRonda, direccion, premio);
        }
        ronda.estado = EstadoRonda.Pagada;
        emit PremioPagado(ronda.nido, ronda.canasta, direccion, premio, comision, idRonda);
        address propietario = owner();
        _sumarSaldo(propietario, comision);
        emit ComisionAcreditada(propietario, comision, idRonda);
    }

    /// The winner refuses the prize: the draw is void and each player gets their own entry
    /// back; the winner's is credited for them to withdraw, and so is any refund refused.
    function _anular(uint256 idRonda, uint256 indiceGanador) private {
        Ronda storage ronda = _rondas[idRonda];
        ronda.estado = EstadoRonda.Anulada;
        ronda.motivo = MotivoAnulacion.GanadorRechazaPago;
        uint256 precio = ronda.precio;
        Plaza[] storage plazas = ronda.plazas;
        _acreditar(idRonda, plazas[indiceGanador].jugador, precio);
        for (uint256 i = 0; i < PLAZAS; ++i) {
            if (i == indiceGanador) continue;
            address jugador = plazas[i].jugador;
            if (_hayGasParaPagar() && _enviar(jugador, precio)) {
                emit Reembolsado(ronda.nido, ronda.canasta, jugador, precio, idRonda);
            } else {
                _acreditar(idRonda, jugador, precio);
            }
        }
        emit SorteoAnulado(ronda.nido, ronda.canasta, idRonda, uint256(MotivoAnulacion.GanadorRechazaPago));
    }

    function _acreditar(uint256 idRonda, address destinatario, uint256 monto) private {
        _sumarSaldo(destinatario, monto);
        Ronda storage ronda = _rondas[idRonda];
        emit PagoFallido(ronda.nido, ronda.canasta, destinatario, monto, idRonda);
    }

    function _sumarSaldo(address titular, uint256 monto) private {
        saldoPendiente[titular] += monto;
        totalPendiente += monto;
    }

    /// Whether a receiver can still get its whole allowance and the outcome be recorded
    /// after it: a willing receiver is never recorded as refusing for want of gas.
    function _hayGasParaPagar() private view returns (bool) {
        return gasleft() >= GAS_POR_PAGO * 64 / 63 + RESERVA_POR_PAGO;
    }

    /// Pays `monto` to `destino` with at most GAS_POR_PAGO gas and without copying any
    /// returned data, so a receiver can neither block the payout nor make it run out of gas.
    function _enviar(address destino, uint256 monto) private returns (bool ok) {
        if (monto == 0) return true;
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
