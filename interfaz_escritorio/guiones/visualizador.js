// Visor audiófilo: un lienzo a tamaño completo con quince estilos (vúmetros,
// osciloscopios y espectros) y el bucle de 60 cuadros por segundo que, además,
// mantiene vivas las lecturas de otras vistas (relojes y discos de los platos,
// barras de nivel del transporte, medidores del dock, monitor polar, columnas
// LED del lounge). Lo que dibuja sale de la telemetría que llenan el pulso del
// back end y el sondeo; no envía nada al back end.
//
// El bucle pide cuadros sólo mientras algo se mueve: mientras suena con el visor
// o el lounge a la vista, mientras los suavizados, las agujas o las barras no
// llegaron al reposo, o cuando llegó algo nuevo (telemetría, otro estilo, otro
// tamaño, otra vista, otro estado de reproducción). Quieto, deja
// de pedirlos hasta que lo despierte `despertarBucleVisual`; con el documento
// oculto tampoco los pide. Cada lienzo se dibuja sólo si se ve y si cambió lo
// que muestra.
//
// Cada familia de estilos vive en su guion (visualizador_vumetros.js,
// visualizador_osciloscopios.js, visualizador_espectro.js) y se registra en
// DIBUJOS_VISUALES; todas leen el mismo registro `cuadroVisual` del cuadro en curso.

var CLAVE_MODO_VISUAL = 'ridazer_viz_mode';
var MODO_VISUAL_DEFECTO = 'bars';
var MODO_VISUAL_RESPALDO = 'crt_p31';

// valor → insignia. Las opciones de los dos selectores están en el marcado.
var INSIGNIAS_VISUALES = {
    vu_vintage_amber: 'VÚMETRO: VALVULAR AÑEJO • FOCO ÁMBAR',
    vu_azul_vatios: 'VÚMETRO: AZUL RETROILUMINADO • VATIOS & dB',
    vu_cinta_marfil: 'VÚMETRO: CINTA MARFIL • ZONA DE SATURACIÓN',
    vu_coaxial: 'VÚMETRO: COAXIAL GRAFITO • DOS AGUJAS',
    vu_champan: 'VÚMETRO: CHAMPÁN ORO • AGUJAS DORADAS',
    crt_p31: 'OSCILOSCOPIO: CRT VECTORIAL',
    goniometer: 'GONIÓMETRO: VECTOR MID/SIDE 45°',
    lissajous_amber: 'LISSAJOUS: ÁMBAR P7 PLASMA',
    dual_split: 'OSCILOSCOPIO: DUAL-TRACE SPLIT',
    matrix_led_dual: 'MATRIZ LED DUAL-PIXEL (PARLANTE L & R)',
    bars: 'MODO: RTA VINO TINTO (IEC 1/3 OCTAVA)',
    rta_doble_balistica: 'RTA: DOBLE BALÍSTICA • BARRA PROMEDIO & SEGMENTO DE PICO',
    tunnel: 'MODO: VÓRTEX 3D CUÁNTICO',
    sphere: 'MODO: ESFERA GEODÉSICA 3D',
    waterfall: 'MODO: CASCADA ESPECTRAL 3D'
};
var ESTILOS_3D = { tunnel: true, sphere: true, waterfall: true };

// Los nombres de los modos (el marco fija el del CRT según la paleta tonal).
if (typeof window.nombresVisuales !== 'object' || !window.nombresVisuales) window.nombresVisuales = {};
Object.keys(INSIGNIAS_VISUALES).forEach((k) => { if (!window.nombresVisuales[k]) window.nombresVisuales[k] = INSIGNIAS_VISUALES[k]; });

// Los dibujos de cada estilo: valor → función(cuadroVisual).
var DIBUJOS_VISUALES = {};
function registrarEstiloVisual(valor, dibujo) { DIBUJOS_VISUALES[valor] = dibujo; }

// --- Estado de la vista ---
var modoVisualActual = MODO_VISUAL_DEFECTO;
var suavizadoPicoL = 0, suavizadoPicoR = 0, suavizadoGraves = 0, suavizadoMedios = 0, suavizadoAgudos = 0;
// Agujas: [vu_theta_l, vu_vel_l, vu_theta_r, vu_vel_r].
var agujasVu = new Float64Array(4);
var camaraVisual = { yaw: 0, pitch: 0.25, yawObjetivo: 0, pitchObjetivo: 0.25 };
var faseGlobal = 0;

// El cuadro en curso, el mismo objeto cada vez.
var cuadroVisual = {
    g: null, ancho: 0, alto: 0, dt: 0.016, ahora: 0, vivo: false, sonando: false,
    picoL: 0, picoR: 0, graves: 0, medios: 0, agudos: 0,
    paletaCrt: null, paletaCascada: null, paletaMatriz: null, modo: MODO_VISUAL_DEFECTO
};

var _paletaSucia = true;
function invalidarGradientesVisualizador() {
    llamarSiExiste('olvidarGradientesBarras');
    _paletaSucia = true;
    redibujarVisual();
}

function refrescarPaletaVisual() {
    _paletaSucia = false;
    const clave = (typeof estiloTonalGuardado === 'function') ? estiloTonalGuardado() : 'vino-tinto';
    const de = (tabla) => (tabla && (tabla[clave] || tabla['vino-tinto'])) || null;
    cuadroVisual.paletaCrt = de(typeof PALETAS_CRT_TONAL === 'object' ? PALETAS_CRT_TONAL : null);
    cuadroVisual.paletaCascada = de(typeof PALETAS_CASCADA === 'object' ? PALETAS_CASCADA : null);
    cuadroVisual.paletaMatriz = de(typeof PALETAS_MATRIZ_LED === 'object' ? PALETAS_MATRIZ_LED : null);
}

// --- Estilo elegido ---
function estiloConocido(modo) { return Object.prototype.hasOwnProperty.call(INSIGNIAS_VISUALES, modo); }

// El estilo que se dibuja: "wave" o uno desconocido dibujan el CRT.
function estiloEfectivo(modo) { return estiloConocido(modo) ? modo : MODO_VISUAL_RESPALDO; }

function insigniaEstilo(efectivo) {
    if (efectivo === 'crt_p31') {
        const p = cuadroVisual.paletaCrt;
        return (p && p.badge) || window.nombresVisuales.crt_p31 || 'OSCILOSCOPIO: CRT VECTORIAL';
    }
    return window.nombresVisuales[efectivo] || 'MODO: VISUALIZADOR';
}

function cambiarModoVisual(modo) {
    const valor = (modo === undefined || modo === null || modo === '') ? MODO_VISUAL_DEFECTO : String(modo);
    modoVisualActual = valor;
    almacenamientoSeguro.setItem(CLAVE_MODO_VISUAL, valor);
    const efectivo = estiloEfectivo(valor);
    cuadroVisual.modo = efectivo;
    if (_paletaSucia) refrescarPaletaVisual();
    resizeCanvas();
    ['select-preset-visual', 'select-fs-preset-visual'].forEach((id) => {
        const sel = document.getElementById(id);
        if (sel && sel.value !== efectivo) sel.value = efectivo;
    });
    escribirTexto('badge-viz-mode', insigniaEstilo(efectivo));
    const pista = document.getElementById('viz-hint-3d');
    if (pista) pista.style.display = ESTILOS_3D[efectivo] ? '' : 'none';
    redibujarVisual();
}

// --- Lienzo ---
function lienzoVisual() { return document.getElementById('canvas-waveform'); }

// Ajusta el lienzo a su caja (con `forzar`, aunque difiera poco); da true si cambió.
function ajustarLienzoVisual(forzar) {
    const canvas = lienzoVisual();
    if (!canvas) return false;
    const caja = document.getElementById('waveform-canvas-box') || canvas.parentElement;
    const w = caja ? Math.floor(caja.clientWidth) : 0;
    const h = caja ? Math.floor(caja.clientHeight) : 0;
    if (w <= 0 || h <= 0) return false;
    const margen = forzar ? 0 : 2;
    if (Math.abs(canvas.width - w) <= margen && Math.abs(canvas.height - h) <= margen) return false;
    canvas.width = w;
    canvas.height = h;
    invalidarGradientesVisualizador();
    return true;
}

function resizeCanvas() { ajustarLienzoVisual(true); }

function conmutarPantallaCompletaVisual() {
    const caja = document.getElementById('waveform-canvas-box');
    if (caja) caja.classList.toggle('fullscreen');
    setTimeout(resizeCanvas, 60);
}

// Arrastre del ratón: gira los estilos 3D.
var _arrastreVisual = { activo: false, x: 0, y: 0 };
function instalarArrastreVisual() {
    const canvas = lienzoVisual();
    if (!canvas) return;
    canvas.addEventListener('pointerdown', (ev) => {
        _arrastreVisual.activo = true;
        _arrastreVisual.x = ev.clientX;
        _arrastreVisual.y = ev.clientY;
        if (canvas.setPointerCapture) { try { canvas.setPointerCapture(ev.pointerId); } catch (e) { /* sin captura */ } }
    });
    canvas.addEventListener('pointermove', (ev) => {
        if (!_arrastreVisual.activo) return;
        const dx = ev.clientX - _arrastreVisual.x, dy = ev.clientY - _arrastreVisual.y;
        _arrastreVisual.x = ev.clientX;
        _arrastreVisual.y = ev.clientY;
        camaraVisual.yawObjetivo += 0.008 * dx;
        camaraVisual.pitchObjetivo = Math.max(-1.3, Math.min(1.3, camaraVisual.pitchObjetivo + 0.008 * dy));
        redibujarVisual();
    });
    const soltar = () => { _arrastreVisual.activo = false; };
    canvas.addEventListener('pointerup', soltar);
    canvas.addEventListener('pointercancel', soltar);
    canvas.addEventListener('dblclick', conmutarPantallaCompletaVisual);
}

// --- Lecturas de telemetría ---
function numeroTelemetria(v, defecto) {
    const n = Number(v);
    return isFinite(n) ? n : defecto;
}

function suavizar(actual, nuevo, k) { return nuevo > actual ? nuevo : actual + (nuevo - actual) * k; }

// --- Deberes para otras vistas ---
// Escribe un ancho (en décimas de %) sólo cuando cambia; dice si lo escribió.
function anchoSiCambia(id, porcentaje) {
    const el = document.getElementById(id);
    if (!el) return false;
    const p = Math.round(porcentaje * 10) / 10;
    if (el.__anchoVisual === p) return false;
    el.__anchoVisual = p;
    el.style.width = p + '%';
    return true;
}

function platoAReproduce() {
    if (!reproduciendo) return false;
    const a = typeof deckAPlaying !== 'undefined' && deckAPlaying;
    const b = typeof deckBPlaying !== 'undefined' && deckBPlaying;
    return a || !b;
}
function platoBReproduce() { return typeof deckBPlaying !== 'undefined' && !!deckBPlaying; }

var _anguloJog = new Float64Array(2);
var GIRO_JOG = /rotate\((-?[0-9.]+)deg\)/;
function girarJog(id, deck, i, gira) {
    if (!gira || llamarSiExiste('estaArrastrandoJog', deck) === true) return;
    // Con el lounge oculto el disco sigue girando en la cuenta, sin tocar el documento.
    if (vistaActual !== 'lounge_dj') {
        _anguloJog[i] = (_anguloJog[i] + 2.2) % 360;
        return;
    }
    const el = document.getElementById(id);
    if (!el) return;
    // Si la mano lo movió, el disco sigue desde donde quedó.
    const actual = el.style.transform;
    if (actual !== el.__giroVisual) {
        const m = GIRO_JOG.exec(actual);
        if (m) _anguloJog[i] = parseFloat(m[1]);
    }
    _anguloJog[i] = (_anguloJog[i] + 2.2) % 360;
    el.style.transform = 'rotate(' + _anguloJog[i].toFixed(1) + 'deg)';
    el.__giroVisual = el.style.transform;
}

function restanteDeckB() {
    const d = datosAudioReal || {};
    const dur = numeroTelemetria(d.deck_b_duracion, 0);
    return dur > 0 ? Math.max(0, dur - numeroTelemetria(d.deck_b_tiempo, 0)) : -1;
}

function deberesPlatos() {
    if (platoAReproduce() && duracionTotalSeg > 0) {
        const restante = Math.max(0, duracionTotalSeg - tiempoActualSeg);
        const texto = textoTiempoRestante(restante);
        escribirTexto('deck-a-time-remain', texto);
        const progreso = Math.min(100, Math.max(0, tiempoActualSeg / duracionTotalSeg * 100));
        anchoSiCambia('timeline-live-progress', progreso);
        anchoSiCambia('hero-live-progress-bar', progreso);
        escribirTexto('timeline-live-countdown', texto);
        escribirTexto('hero-live-countdown', '⏳ RESTA ' + texto);
        escribirTexto('slot-live-countdown', texto);
    }
    const restanteB = restanteDeckB();
    if (restanteB >= 0) escribirTexto('deck-b-time-remain', textoTiempoRestante(restanteB));
    girarJog('jog-disc-a', 'A', 0, platoAReproduce());
    girarJog('jog-disc-b', 'B', 1, platoBReproduce());
    automixLounge();
}

// La mezcla automática del lounge: a 12 s o menos (y más de 1,5 s) del final del plato en vivo.
function automixLounge() {
    if (typeof modoSalaComercialActivo === 'undefined' || !modoSalaComercialActivo || !automixLoungeActivo) return;
    if (transicionLoungeEnProgreso || !Array.isArray(setTimelineTracks) || setTimelineTracks.length <= 1) return;
    const enVivoB = deckLiveActual === 1;
    const suena = enVivoB ? platoBReproduce() : reproduciendo;
    if (!suena) return;
    const restante = enVivoB ? restanteDeckB() : (duracionTotalSeg > 0 ? duracionTotalSeg - tiempoActualSeg : -1);
    if (restante <= 12.0 && restante > 1.5) llamarSiExiste('ejecutarTransicionLounge');
}

// Barras de nivel del transporte; dice si alguna se movió.
function deberesBarrasNivel() {
    const l = anchoSiCambia('vu-bar-l', anchoBarraNivel(suavizadoPicoL, reproduciendo));
    const r = anchoSiCambia('vu-bar-r', anchoBarraNivel(suavizadoPicoR, reproduciendo));
    return l || r;
}

// Medidores auxiliares (cada 32 ms como mucho).
var INTERVALO_MEDIDORES_MS = 32;
var _ultimosMedidoresMs = -1e9;
var COLORES_LED_LOUNGE = ['#10B981', '#F59E0B', '#FF1A53'];

function columnaLed(id, nivel) {
    const col = document.getElementById(id);
    if (!col) return;
    const segs = col.children;
    const n = segs.length;
    const encendidos = Math.round(Math.min(1, Math.max(0, nivel)) * n);
    for (let i = 0; i < n; i++) {
        // El segmento 0 es el de abajo (la columna se apila de abajo arriba).
        const seg = segs[i];
        const lit = i < encendidos;
        if (seg.classList.contains('encendido') === lit) continue;
        seg.classList.toggle('encendido', lit);
        seg.style.background = lit ? COLORES_LED_LOUNGE[i < 4 ? 0 : (i < 6 ? 1 : 2)] : '';
    }
}

function tiraOnda(id, factor, fase) {
    const tira = document.getElementById(id);
    if (!tira) return;
    const barras = tira.children;
    const n = barras.length;
    const buf = window.bufferEspectroReal;
    for (let i = 0; i < n; i++) {
        const banda = Math.min(30, Math.floor(i * 31 / Math.max(1, n)));
        const v = reproduciendo && buf ? Math.min(1, Math.max(0, buf[banda] * factor)) : 0;
        const alto = Math.round(6 + 42 * v * (0.85 + 0.15 * Math.sin(fase + i * 0.7)));
        const el = barras[i];
        if (el.__alto === alto) continue;
        el.__alto = alto;
        el.style.height = alto + 'px';
    }
}

// El monitor polar se redibuja sólo cuando lo que muestra (su último dibujo,
// venga de aquí o de su panel) difiere de lo que toca; al abrir su panel se
// redibuja solo con los últimos valores.
function deberRadar(asw, iacc, correlacion) {
    const modo = Math.min(4, Math.max(0, Math.floor(numeroTelemetria(modoInmersivoActual, 0))));
    const rango = document.getElementById('range-bacch-angulo');
    const angulo = rango ? numeroTelemetria(rango.value, 30) : 30;
    const r = typeof _ultimoRadar === 'object' ? _ultimoRadar : null;
    if (r && r.asw === asw && r.iacc === iacc && r.correlacion === correlacion && r.modo === modo && r.angulo === angulo) return;
    llamarSiExiste('dibujarRadarAsw', asw, iacc, correlacion, modo, angulo);
}

function deberesMedidores(ahora, ondaCambiada) {
    if (ahora - _ultimosMedidoresMs < INTERVALO_MEDIDORES_MS) return false;
    _ultimosMedidoresMs = ahora;
    const d = datosAudioReal || {};
    const silencioso = !(reproduciendo && Math.max(suavizadoPicoL, suavizadoPicoR) > 0.01);
    const correlacion = silencioso ? 1 : Math.min(1, Math.max(-1, numeroTelemetria(d.correlacion_fase, 1)));
    const asw = silencioso ? 0 : Math.min(100, Math.max(0, numeroTelemetria(d.asw, 0)));
    const iacc = silencioso ? 1 : Math.min(1, Math.max(0, numeroTelemetria(d.iacc, 1)));
    llamarSiExiste('actualizarMedidoresDock', correlacion, asw, iacc, silencioso);
    escribirTexto('txt-asw-valor', textoChipAsw(asw, silencioso));
    // El monitor polar del panel inmersivo (dibuja y rotula sólo si se ve).
    deberRadar(asw, iacc, correlacion);
    if (vistaActual === 'lounge_dj') {
        const nivel = reproduciendo ? Math.max(suavizadoPicoL, suavizadoPicoR) : 0;
        columnaLed('vu-meter-a', platoAReproduce() ? nivel : 0);
        columnaLed('vu-meter-b', platoBReproduce() ? 0.9 * nivel : 0);
        tiraOnda('waveform-sim-a', platoAReproduce() ? 1 : 0, faseGlobal);
        tiraOnda('waveform-sim-b', platoBReproduce() ? 0.9 : 0, faseGlobal + 1.3);
    } else if (vistaActual === 'digicom' && (ondaCambiada || _vistaDibujada !== 'digicom')) {
        llamarSiExiste('dibujarOndaDigicom');
    }
    return true;
}

// --- Cuadros por segundo ---
var _fps = { cuadros: 0, desde: 0 };
// Coste de los últimos 256 cuadros (ms), para quien quiera medirlos.
var costeCuadrosVisualizador = new Float32Array(256);
var indiceCosteVisualizador = 0;

function contarCuadro(ahora) {
    _fps.cuadros++;
    if (_fps.desde === 0) { _fps.desde = ahora; return; }
    const lapso = ahora - _fps.desde;
    if (lapso < 500) return;
    const fps = _fps.cuadros * 1000 / lapso;
    const ms = lapso / _fps.cuadros;
    _fps.cuadros = 0;
    _fps.desde = ahora;
    escribirTexto('txt-status-fps', Math.round(fps) + ' FPS • ' + ms.toFixed(1) + ' ms');
    const el = document.getElementById('txt-status-fps');
    if (el) el.style.color = fps >= 55 ? 'var(--verde-fosforo)' : (fps >= 30 ? 'var(--ambar-led)' : 'var(--vino-tinto-encendido)');
}

// --- Cuándo hace falta un cuadro ---
var _cuadroPedido = 0;          // requestAnimationFrame pendiente (0: ninguno)
var _redibujoVisual = true;     // el lienzo del visor debe dibujarse aunque nada se mueva
var _vistaDibujada = '';        // la vista del último cuadro
// Lo último que se dibujó de la telemetría: picos, bandas agrupadas, espectro y onda.
var CLAVES_ENTRADAS_VISUALES = ['pico_l', 'pico_r', 'graves', 'medios', 'agudos', 'correlacion_fase', 'iacc', 'asw'];
var _copiaEntradas = new Float64Array(8);
var _copiaEspectro = new Float64Array(31);
var _copiaOnda = new Float64Array(512);
var _copiaLenOnda = -1;
var REPOSO_VISUAL = 1e-4;

function pedirCuadroVisual() {
    if (_cuadroPedido === 0 && !document.hidden) _cuadroPedido = requestAnimationFrame(renderizarVisualizador);
}

// Algo que se ve pudo cambiar (telemetría, vista): un cuadro lo mira. Con el
// documento oculto no se dibuja, pero la mezcla automática del lounge sigue.
function despertarBucleVisual() {
    if (document.hidden) {
        automixLounge();
        return;
    }
    pedirCuadroVisual();
}

// Un paso del bucle ahora mismo, sin pedir cuadro (para un sondeo que repite lo
// ya dibujado): cada deber escribe sólo lo que difiera de lo que toca (lo que otro
// pintó encima, un lienzo que cambió de tamaño) y, si algo se mueve, el bucle
// vuelve a pedir cuadros. Sin nada distinto no toca el documento ni pide cuadros.
function repasarSinCuadro() {
    if (document.hidden) {
        automixLounge();
        return;
    }
    if (_cuadroPedido === 0) renderizarVisualizador(performance.now());
}

// El lienzo del visor se redibuja en el próximo cuadro (estilo, tamaño, paleta, cámara).
function redibujarVisual() {
    _redibujoVisual = true;
    pedirCuadroVisual();
}

function copiarSiDistinto(copia, origen, n) {
    let distinto = false;
    for (let i = 0; i < n; i++) {
        const v = origen && i < origen.length ? origen[i] : 0;
        if (copia[i] !== v && !(v !== v && copia[i] !== copia[i])) { copia[i] = v; distinto = true; }
    }
    return distinto;
}

// ¿Cambió desde el último cuadro lo que dibujan los lienzos? (y lo anota).
function entradasNuevas(d) {
    const e = _copiaEntradas;
    let distinto = false;
    for (let i = 0; i < 8; i++) {
        const v = numeroTelemetria(d[CLAVES_ENTRADAS_VISUALES[i]], 0);
        if (e[i] !== v) { e[i] = v; distinto = true; }
    }
    return copiarSiDistinto(_copiaEspectro, window.bufferEspectroReal, 31) || distinto;
}

function ondaNueva() {
    const len = Number(window.lenOndaReal) || 0;
    let distinto = len !== _copiaLenOnda;
    _copiaLenOnda = len;
    return copiarSiDistinto(_copiaOnda, window.bufferOndaReal, Math.min(512, len)) || distinto;
}

// Los suavizados llegaron a su valor y la cámara a su objetivo.
function suavizadosQuietos(d) {
    const cerca = (a, v) => Math.abs(a - Math.max(0, numeroTelemetria(v, 0))) < REPOSO_VISUAL;
    return cerca(suavizadoPicoL, d.pico_l) && cerca(suavizadoPicoR, d.pico_r) && cerca(suavizadoGraves, d.graves) &&
        cerca(suavizadoMedios, d.medios) && cerca(suavizadoAgudos, d.agudos);
}

function camaraQuieta() {
    return Math.abs(camaraVisual.yawObjetivo - camaraVisual.yaw) < REPOSO_VISUAL &&
        Math.abs(camaraVisual.pitchObjetivo - camaraVisual.pitch) < REPOSO_VISUAL;
}

function todoCero(arreglo) {
    for (let i = 0; i < arreglo.length; i++) if (arreglo[i] !== 0) return false;
    return true;
}

// Agujas, barras, casquetes y picos del estilo en curso, quietos.
function estiloQuieto(modo) {
    // Las agujas llegan al tope de abajo y se quedan en 0 exacto.
    for (let i = 0; i < 4; i++) if (agujasVu[i] !== 0) return false;
    if (!camaraQuieta()) return false;
    if (modo === 'bars' && typeof barrasRta === 'object') {
        return todoCero(barrasRta.altura) && todoCero(barrasRta.vel) && todoCero(barrasRta.pico) &&
            barrasRta.destello.every((v) => v <= 0.01);
    }
    if (modo === 'rta_doble_balistica' && typeof balistica === 'object') return todoCero(balistica.barra) && todoCero(balistica.pico);
    if (modo === 'matrix_led_dual' && typeof _matriz === 'object') return todoCero(_matriz.picos);
    return true;
}

function algoSuena() { return !!reproduciendo || platoBReproduce(); }

// --- Bucle ---
var _ultimoCuadroMs = 0;
var _ultimoErrorDibujoMs = -1e9;
var COLOR_FONDO_VISUAL = '#06080D';

// Un cuadro: los deberes de las otras vistas y, con el visor a la vista, su
// lienzo. Pide el siguiente sólo si algo sigue moviéndose.
function renderizarVisualizador(marca) {
    _cuadroPedido = 0;
    if (document.hidden) return;   // al volver, visibilitychange pide otro
    const inicio = performance.now();
    const ahora = typeof marca === 'number' ? marca : inicio;
    // 1. Paso de tiempo y lectura de cuadros por segundo (tras un reposo, el primer cuadro cuenta 16 ms).
    const dt = _ultimoCuadroMs === 0 ? 0.016 : Math.min(0.05, Math.max(0.001, (ahora - _ultimoCuadroMs) / 1000));
    _ultimoCuadroMs = ahora;
    contarCuadro(ahora);
    // Sonando, cada cuadro mueve los discos del lounge y el visor; en las demás
    // vistas lo que se ve sólo cambia cuando llega telemetría, que despierta el bucle.
    let seguir = algoSuena() && (vistaActual === 'lounge_dj' || vistaActual === 'espectral');
    try {
        // 2. Platos.
        deberesPlatos();
        // 3. Suavizado.
        const d = datosAudioReal || {};
        const picoL = Math.max(0, numeroTelemetria(d.pico_l, 0));
        const picoR = Math.max(0, numeroTelemetria(d.pico_r, 0));
        suavizadoPicoL = suavizar(suavizadoPicoL, picoL, 0.42);
        suavizadoPicoR = suavizar(suavizadoPicoR, picoR, 0.42);
        suavizadoGraves = suavizar(suavizadoGraves, Math.max(0, numeroTelemetria(d.graves, 0)), 0.40);
        suavizadoMedios = suavizar(suavizadoMedios, Math.max(0, numeroTelemetria(d.medios, 0)), 0.38);
        suavizadoAgudos = suavizar(suavizadoAgudos, Math.max(0, numeroTelemetria(d.agudos, 0)), 0.38);
        const nuevas = entradasNuevas(d);
        const onda = ondaNueva();
        // El lienzo del visor dibuja los suavizados, el espectro y la onda: con él a
        // la vista, lo nuevo se dibuja en este cuadro y los suavizados siguen hasta
        // el reposo. Fuera del visor sólo se ven las barras de nivel (abajo).
        if (vistaActual === 'espectral' && (nuevas || onda || !suavizadosQuietos(d))) seguir = true;
        // 4. Barras del transporte (mientras su ancho aún cambie) y medidores
        // (hasta que vean lo último).
        if (deberesBarrasNivel()) seguir = true;
        if (!deberesMedidores(ahora, onda) && (nuevas || onda || _vistaDibujada !== vistaActual)) seguir = true;
        // 5-6. Con la vista oculta no se mide ni se dibuja el lienzo (oculto no tiene tamaño).
        const vista = vistaActual;
        const entrando = _vistaDibujada !== vista;
        _vistaDibujada = vista;
        if (vista !== 'espectral') return;
        ajustarLienzoVisual(false);
        const canvas = lienzoVisual();
        if (!canvas || canvas.width === 0 || canvas.height === 0) return;
        // Quieto y sin nada nuevo, el lienzo ya muestra lo que tiene que mostrar.
        const modo = cuadroVisual.modo;
        if (!seguir && !entrando && !_redibujoVisual && estiloQuieto(modo)) return;
        _redibujoVisual = false;
        const g = canvas.getContext('2d');
        if (!g) return;
        if (_paletaSucia) refrescarPaletaVisual();
        // 7. Fondo y cámara.
        g.setTransform(1, 0, 0, 1, 0, 0);
        g.globalAlpha = 1;
        g.globalCompositeOperation = 'source-over';
        g.shadowBlur = 0;
        g.fillStyle = COLOR_FONDO_VISUAL;
        g.fillRect(0, 0, canvas.width, canvas.height);
        camaraVisual.yaw += (camaraVisual.yawObjetivo - camaraVisual.yaw) * 0.12;
        camaraVisual.pitch += (camaraVisual.pitchObjetivo - camaraVisual.pitch) * 0.12;
        // 8. Sonido vivo y fase global.
        const vivo = !!reproduciendo && (suavizadoPicoL > 0.005 || suavizadoGraves > 0.005);
        faseGlobal += vivo ? 0.04 + 0.08 * suavizadoGraves : 0.022;
        // 9. Agujas.
        pasoAguja(agujasVu, 0, vivo ? Math.min(1.15, 1.08 * Math.sqrt(picoL)) : 0, dt);
        pasoAguja(agujasVu, 2, vivo ? Math.min(1.15, 1.08 * Math.sqrt(picoR)) : 0, dt);
        // 10. El estilo.
        const c = cuadroVisual;
        c.g = g; c.ancho = canvas.width; c.alto = canvas.height; c.dt = dt; c.ahora = ahora;
        c.vivo = vivo; c.sonando = !!reproduciendo;
        c.picoL = picoL; c.picoR = picoR;
        c.graves = suavizadoGraves; c.medios = suavizadoMedios; c.agudos = suavizadoAgudos;
        const dibujo = DIBUJOS_VISUALES[c.modo] || DIBUJOS_VISUALES[MODO_VISUAL_RESPALDO];
        if (dibujo) {
            g.save();
            try { dibujo(c); } finally { g.restore(); }
        }
        if (!estiloQuieto(modo)) seguir = true;
    } catch (e) {
        // Un estilo que sigue fallando escribe una vez por segundo, no en cada cuadro.
        if (inicio - _ultimoErrorDibujoMs >= 1000) {
            _ultimoErrorDibujoMs = inicio;
            console.error('Error en renderizarVisualizador:', e);
        }
    } finally {
        costeCuadrosVisualizador[indiceCosteVisualizador] = performance.now() - inicio;
        indiceCosteVisualizador = (indiceCosteVisualizador + 1) & 255;
        if (seguir) pedirCuadroVisual();
        else dormirBucleVisual();
    }
}

// Sin cuadros no hay cadencia que mostrar: la lectura pasa a "—" hasta el próximo medio segundo de cuadros.
function dormirBucleVisual() {
    _ultimoCuadroMs = 0;
    _fps.cuadros = 0;
    _fps.desde = 0;
    escribirTexto('txt-status-fps', '— FPS');
    const el = document.getElementById('txt-status-fps');
    if (el && el.style.color) el.style.color = '';
}

// --- Arranque ---
function iniciarVisualizador() {
    // El selector de la pantalla completa ofrece las mismas opciones que el de la barra.
    const barra = document.getElementById('select-preset-visual');
    const completa = document.getElementById('select-fs-preset-visual');
    if (barra && completa && completa.options.length === 0) {
        for (const hijo of barra.children) completa.appendChild(hijo.cloneNode(true));
    }
    llamarSiExiste('actualizarNombresOsciloscopioTonal');
    instalarArrastreVisual();
    cambiarModoVisual(almacenamientoSeguro.getItem(CLAVE_MODO_VISUAL, MODO_VISUAL_DEFECTO));
    pedirCuadroVisual();
}

window.addEventListener('resize', () => {
    if (vistaActual === 'espectral') ajustarLienzoVisual(false);
    despertarBucleVisual();
});
// Oculto (ventana minimizada, pestaña de fondo) no se piden cuadros; al volver, uno mira qué cambió.
document.addEventListener('visibilitychange', () => {
    if (!document.hidden) redibujarVisual();
});
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', iniciarVisualizador);
else iniciarVisualizador();

window.cambiarModoVisual = cambiarModoVisual;
window.resizeCanvas = resizeCanvas;
window.conmutarPantallaCompletaVisual = conmutarPantallaCompletaVisual;
window.invalidarGradientesVisualizador = invalidarGradientesVisualizador;
window.renderizarVisualizador = renderizarVisualizador;
window.despertarBucleVisual = despertarBucleVisual;
window.repasarSinCuadro = repasarSinCuadro;
window.registrarEstiloVisual = registrarEstiloVisual;
