// La sala: el interruptor maestro que enciende o apaga la música del local, los
// modos de trabajo, los momentos del día con su nivel en dB, la selección variada
// de pistas, el mezclador del lounge, la transición a dos voces entre los platos
// A y B, los estilos de línea de tiempo guardados y el calendario de 7 días.
//
// Este guion es el dueño del estado del lounge (la línea de tiempo del set, la
// matriz de clips, los platos y sus faders); la consola de platos lo dibuja y sus
// funciones de dibujo se llaman sólo si existen. El back end sólo recibe órdenes
// por enviarComando; lo que se guarda vive en el almacenamiento local.

var CLAVE_MOMENTOS_DB = 'ridazer_momentos_db';
var CLAVE_ESTILOS_TIMELINE = 'ridazer_estilos_timeline_v2';
var CLAVE_CALENDARIO_7D = 'ridazer_calendario_7dias_v2';

// --- Estado del lounge (la consola de platos lo lee y lo dibuja) ---
var setTimelineTracks = [];
var sessionClipsMatrix = [[null, null, null, null], [null, null, null, null], [null, null, null, null], [null, null, null, null]];
var timelineVaciadaManualmente = false;
var deckLiveActual = 0;
var deckAPlaying = false;
var deckBPlaying = false;
var pistaCargadaDeckB = -1;
var faderCanalA = 100;
var faderCanalB = 100;
var transicionLoungeEnProgreso = false;

// --- Estado de la sala ---
var modoSalaComercialActivo = false;
var automixLoungeActivo = false;
var complejidadSalaModo = 'simple';
var cueDeckAActivo = false;
var cueDeckBActivo = true;
var isoladorState = { 0: { low: 0, mid: 0, high: 0 }, 1: { low: 0, mid: 0, high: 0 } };
var modoSalaTrabajoActual = 'reproduccion';
var compasesCrossfade = 16;
var DECIBELES_MOMENTOS_DEFECTO = { cafe: 62, almuerzo: 68, cena: 65, club: 84, zen: 58 };
var decibelesMomentosConfig = Object.assign({}, DECIBELES_MOMENTOS_DEFECTO);
var estilosTimelineGuardados = [];
var calendarioSemanal7Dias = {};
var ultimoDisparoCalendarioKey = '';
var _momentoEditandoDb = null;
var _vigilanteCalendario = null;
var _calendarioInicializado = false;

(function restaurarDecibelesGuardados() {
    try {
        const v = JSON.parse(almacenamientoSeguro.getItem(CLAVE_MOMENTOS_DB, 'null'));
        if (v && typeof v === 'object' && !Array.isArray(v)) Object.assign(decibelesMomentosConfig, v);
    } catch (e) { /* los valores de fábrica */ }
})();

function toastSala(texto) { llamarSiExiste('mostrarNotificacionToast', texto); }
var AVISO_SALA_APAGADA = '⚪ Sala Desactivada • Enciende "SALA ACTIVA"';

// --- Interruptor de la sala ---
function actualizarUiInterruptorSala() {
    const on = modoSalaComercialActivo;
    const btn = elementoPorId('btn-master-sala-power');
    if (btn) btn.classList.toggle('activa', on);
    escribirTexto('lbl-master-sala-state', on ? 'SALA ACTIVA' : 'SALA DESACTIVADA');
    const vista = elementoPorId('view-lounge-dj');
    if (vista) vista.classList.toggle('sala-desactivada-vista', !on);
    const pulsar = elementoPorId('hero-live-pulsar');
    if (pulsar) {
        pulsar.style.background = on ? '#10B981' : '#64748B';
        pulsar.style.boxShadow = on ? '0 0 10px #10B981' : 'none';
    }
    const estado = escribirTexto('hero-live-status-label', on ? '🔊 SONANDO EN SALA AHORA' : '⚪ SALA EN REPOSO (DESACTIVADA)');
    if (estado) estado.style.color = on ? '#A7F3D0' : '#94A3B8';
    if (!on) escribirTexto('hero-live-countdown', 'SALA DESACTIVADA');
    const automix = elementoPorId('chk-automix-lounge');
    if (automix) automix.checked = !!automixLoungeActivo;
}

function conmutarModoSalaComercial(forzado) {
    const nuevo = typeof forzado === 'boolean' ? forzado : !modoSalaComercialActivo;
    modoSalaComercialActivo = nuevo;
    if (nuevo) {
        automixLoungeActivo = true;
        if (setTimelineTracks.length === 0) regenerarSeleccionVariadaSala();
        toastSala('🟢 Sala ACTIVA • Transición continua y nivelación comercial en línea');
    } else {
        automixLoungeActivo = false;
        llamarSiExiste('conmutarModoDobleBandejaUi', false);
        if (typeof reproduciendo !== 'undefined' && reproduciendo) llamarSiExiste('conmutarPlay');
        enviarComando('transporte_deck_b', { accion: 'stop' });
        deckAPlaying = false;
        deckBPlaying = false;
        const play = elementoPorId('btn-play-deck-a');
        if (play) play.classList.remove('activo');
        const jog = elementoPorId('jog-disc-a');
        if (jog) jog.classList.remove('jog-rotating');
        toastSala('⚪ Sala DESACTIVADA • Música detenida para uso de otros módulos');
    }
    actualizarUiInterruptorSala();
    enviarComando('conmutar_automix_lounge', { activo: automixLoungeActivo });
}

function conmutarAutomixLounge() {
    automixLoungeActivo = !automixLoungeActivo;
    if (automixLoungeActivo && !modoSalaComercialActivo) modoSalaComercialActivo = true;
    actualizarUiInterruptorSala();
    enviarComando('conmutar_automix_lounge', { activo: automixLoungeActivo });
}

function mostrarComo(id, display) {
    const el = elementoPorId(id);
    if (el) el.style.display = display;
    return el;
}

function matrizSesion() { return document.querySelector('.session-matrix-workspace'); }

function seleccionarModoSalaTrabajo(modo) {
    modoSalaTrabajoActual = modo;
    for (const m of ['reproduccion', 'agenda', 'dj', 'diseno']) {
        const b = elementoPorId('btn-modo-' + m);
        if (b) b.classList.toggle('activo', m === modo);
    }
    mostrarComo('hero-now-playing-strip', 'grid');
    mostrarComo('dj-timeline-panel-box', '');
    const matriz = matrizSesion();
    const ponerMatriz = (visible) => {
        if (!matriz) return;
        matriz.style.display = visible ? 'grid' : 'none';
        if (visible) matriz.style.gridTemplateColumns = '1fr 290px';
    };
    if (modo === 'reproduccion') {
        ponerMatriz(false);
        conmutarCalendario7DiasTimeline(false);
        conmutarComplejidadSala('simple');
        toastSala('Modo Reproducción activado: Monitoreo limpio de sala');
    } else if (modo === 'agenda') {
        ponerMatriz(false);
        conmutarCalendario7DiasTimeline(true);
        toastSala('Modo Agenda activado: Planificador semanal de 7 días');
    } else if (modo === 'dj') {
        conmutarCalendario7DiasTimeline(false);
        conmutarComplejidadSala('pro');
        ponerMatriz(true);
        llamarSiExiste('renderizarSessionMatrix');
        if (typeof modoDobleBandejaActivo !== 'undefined' && !modoDobleBandejaActivo) llamarSiExiste('conmutarModoDobleBandejaUi', true);
        toastSala('Modo DJ activado: Cabina interactiva y doble bandeja A/B');
    } else if (modo === 'diseno') {
        ponerMatriz(false);
        conmutarCalendario7DiasTimeline(false);
        const caja = elementoPorId('dj-timeline-panel-box');
        if (caja && caja.scrollIntoView) caja.scrollIntoView({ behavior: 'smooth' });
        llamarSiExiste('conmutarPlegadoInspector', false);
        llamarSiExiste('conmutarTabDock', 'mediabin');
        const nombre = elementoPorId('input-nombre-estilo-timeline');
        if (nombre) nombre.focus();
        toastSala('Modo Diseño activado: Editor de líneas de tiempo y catálogo abierto');
    }
}

function conmutarComplejidadSala(modo) {
    complejidadSalaModo = modo === 'pro' ? 'pro' : 'simple';
    const simple = elementoPorId('btn-vista-sala-simple');
    const pro = elementoPorId('btn-vista-sala-pro');
    const pintar = (b, on, fondo, color) => {
        if (!b) return;
        b.style.background = on ? fondo : 'transparent';
        b.style.color = on ? color : '#8A92A6';
    };
    pintar(simple, complejidadSalaModo === 'simple', 'rgba(0, 240, 255, 0.18)', '#00F0FF');
    pintar(pro, complejidadSalaModo === 'pro', 'rgba(255, 26, 83, 0.22)', '#FF6B8B');
    const matriz = matrizSesion();
    if (matriz) {
        matriz.style.display = complejidadSalaModo === 'pro' ? 'grid' : 'none';
        if (complejidadSalaModo === 'pro') matriz.style.gridTemplateColumns = '1fr 290px';
    }
    document.querySelectorAll('.session-master-rack').forEach((r) => { r.style.display = complejidadSalaModo === 'pro' ? '' : 'none'; });
    mostrarComo('hero-now-playing-strip', 'grid');
    if (complejidadSalaModo === 'pro') llamarSiExiste('renderizarSessionMatrix');
}

function setCompasesCrossfade(compases) {
    compasesCrossfade = compases;
    document.querySelectorAll('.chip-compas').forEach((c) => {
        c.classList.toggle('active', Number(c.dataset.compases) === Number(compases));
    });
}

// --- Ayudas y anuncio rápido ---
function cerrarPopoversSala() {
    document.querySelectorAll('.sala-help-popover').forEach((p) => p.classList.remove('abierto'));
}

function conmutarPopoverAyudaSala(ev, id) {
    if (ev) { ev.preventDefault(); ev.stopPropagation(); }
    const p = elementoPorId(id);
    const estabaAbierto = !!(p && p.classList.contains('abierto'));
    cerrarPopoversSala();
    if (p && !estabaAbierto) p.classList.add('abierto');
}

function conmutarMenuMegafoniaSala(ev) { conmutarPopoverAyudaSala(ev, 'popover-megafonia-sala'); }

document.addEventListener('click', (ev) => {
    if (ev.target && ev.target.closest && ev.target.closest('.sala-help-wrap')) return;
    cerrarPopoversSala();
});

function emitirTextoVozDirectoSala() {
    const campo = elementoPorId('input-aviso-sala-rapido');
    const texto = campo ? campo.value.trim() : '';
    if (!texto) {
        toastSala('Escribe primero el mensaje que deseas emitir en sala.');
        return;
    }
    enviarComando('sintetizar_anuncio', { texto: texto, voz: 'es_AR-daniela-high', chime: true });
    toastSala('📢 Transmitiendo anuncio con Auto-Ducking (-20 dB): "' + texto + '"');
    campo.value = '';
    const p = elementoPorId('popover-megafonia-sala');
    if (p) p.classList.remove('abierto');
}

// --- Niveles de los momentos del día ---
function refrescarBadgesDecibeles() {
    for (const k of Object.keys(decibelesMomentosConfig)) {
        escribirTexto('badge-db-' + k, decibelesMomentosConfig[k] + ' dB');
    }
}

function abrirModalEditarDecibeles(ev, momento, nombre) {
    if (ev) { ev.stopPropagation(); ev.preventDefault(); }
    _momentoEditandoDb = momento;
    const v = decibelesMomentosConfig[momento] !== undefined ? decibelesMomentosConfig[momento] : 65;
    const num = elementoPorId('input-editar-db-valor');
    const rango = elementoPorId('input-editar-db-range');
    if (num) num.value = v;
    if (rango) rango.value = v;
    escribirTexto('modal-editar-db-titulo', 'CONFIGURAR DECIBELES • ' + String(nombre || '').toUpperCase());
    const m = elementoPorId('modal-editar-db-sala');
    if (m) m.classList.add('abierto');
}

function sincronizarInputRangeDb(v) { const n = elementoPorId('input-editar-db-valor'); if (n) n.value = v; }
function sincronizarInputNumDb(v) { const r = elementoPorId('input-editar-db-range'); if (r) r.value = v; }

function cerrarModalEditarDecibeles(ev) {
    if (ev && ev.target !== ev.currentTarget) return;
    const m = elementoPorId('modal-editar-db-sala');
    if (m) m.classList.remove('abierto');
}

// El nivel guardado: un entero de 40 a 110 (lo ilegible, 40).
function nivelDecibelesValido(texto) {
    const v = parseInt(texto, 10);
    if (!isFinite(v) || v < 40) return 40;
    return v > 110 ? 110 : v;
}

function guardarDecibelesEditados() {
    if (!_momentoEditandoDb) return;
    const num = elementoPorId('input-editar-db-valor');
    const v = nivelDecibelesValido(num ? num.value : '');
    decibelesMomentosConfig[_momentoEditandoDb] = v;
    almacenamientoSeguro.setItem(CLAVE_MOMENTOS_DB, JSON.stringify(decibelesMomentosConfig));
    refrescarBadgesDecibeles();
    cerrarModalEditarDecibeles();
    toastSala('Decibeles guardados: ' + v + ' dB para este momento.');
}

// --- Climas y selección variada ---
var AMBIENTES_LOUNGE = {
    cena_intima: [0, '-18.0 LUFS (Íntimo)'],
    coctel_lounge: [1, '-15.0 LUFS (Dinámico)'],
    late_club: [2, '-12.5 LUFS (Punch Club)'],
    degustacion: [3, '-16.0 LUFS (Bit-Perfect)']
};
var AMBIENTE_DE_MOMENTO = { cafe: 'cena_intima', club: 'late_club', cena: 'degustacion' };

function aplicarAmbienteLounge(nombre) {
    const a = AMBIENTES_LOUNGE[nombre];
    if (a) escribirTexto('deck-a-lufs', a[1]);
    enviarComando('conmutar_ambiente_lounge', { modo: a ? a[0] : 1 });
}

function seleccionarClimaHospitalidad(momento, fila) {
    document.querySelectorAll('.daypart-card-v2').forEach((c) => c.classList.toggle('activo', c.id === 'daypart-btn-' + momento));
    if (!modoSalaComercialActivo) conmutarModoSalaComercial(true);
    const ambiente = AMBIENTE_DE_MOMENTO[momento] || 'coctel_lounge';
    const sel = elementoPorId('lounge-select-ambiente');
    if (sel) sel.value = ambiente;
    aplicarAmbienteLounge(ambiente);
    regenerarSeleccionVariadaSala(momento);
    if (typeof fila === 'number') llamarSiExiste('lanzarEscenaSession', fila);
}

// Pure: hasta 16 pistas variadas, una por intérprete en cada vuelta, empezando
// por el grupo `desplazamiento` (módulo el número de grupos).
function seleccionVariada(pistas, segundos) {
    const grupos = [];
    const indice = new Map();
    for (let i = 0; i < pistas.length; i++) {
        const p = pistas[i] || {};
        const clave = String(p.artista || p.album || ('art_' + i)).toLowerCase().trim();
        let g = indice.get(clave);
        if (g === undefined) { g = grupos.length; indice.set(clave, g); grupos.push([]); }
        grupos[g].push(i);
    }
    const elegidas = [];
    if (grupos.length === 0) return elegidas;
    const objetivo = Math.min(16, pistas.length);
    const desplazamiento = Math.floor(segundos) % grupos.length;
    for (let r = 0; r < 20 && elegidas.length < objetivo; r++) {
        for (let k = 0; k < grupos.length && elegidas.length < objetivo; k++) {
            const g = grupos[(desplazamiento + k) % grupos.length];
            if (g.length > r) elegidas.push(g[r]);
        }
    }
    return elegidas;
}

function regenerarSeleccionVariadaSala() {
    const pistas = typeof bibliotecaPistas !== 'undefined' ? bibliotecaPistas : [];
    if (!pistas || pistas.length === 0) return;
    const elegidas = seleccionVariada(pistas, Date.now() / 1000);
    for (let fila = 0; fila < 4; fila++) {
        if (!Array.isArray(sessionClipsMatrix[fila]) || sessionClipsMatrix[fila].length < 4) sessionClipsMatrix[fila] = [null, null, null, null];
        for (let s = 0; s < 3; s++) {
            const idx = elegidas[(fila * 3 + s) % elegidas.length];
            sessionClipsMatrix[fila][s] = { tipo: 'track', globalIdx: idx, pista: pistas[idx] };
        }
    }
    setTimelineTracks = elegidas.slice(0, 10).map((i) => pistas[i]);
    llamarSiExiste('renderizarSessionMatrix');
    llamarSiExiste('renderizarTimelineSet');
}

// --- Mezclador ---
function moverCrossfaderManual(valor) {
    const v = Number(valor);
    escribirTexto('lbl-crossfade-pct', Math.round(100 - v) + '% A / ' + Math.round(v) + '% B');
    enviarComando('regular_crossfader_lounge', { posicion: v / 100 });
}

function ajustarFaderCanal(deck, valor) {
    const v = Number(valor);
    if (deck === 0) faderCanalA = v; else faderCanalB = v;
    escribirTexto(deck === 0 ? 'lbl-fader-a-pct' : 'lbl-fader-b-pct', Math.round(v) + '%');
    enviarComando('regular_fader_canal_lounge', { deck: deck, nivel: v / 100, volumen: v / 100 });
}

function conmutarLowSwap(activo) {
    const el = elementoPorId('check-low-swap');
    const v = typeof activo === 'boolean' ? activo : !!(el && el.checked);
    enviarComando('conmutar_low_swap_lounge', { activo: v });
}

function actualizarCueMonitorBadge() {
    const b = elementoPorId('cue-monitor-status');
    if (!b) return;
    let texto = 'CUE MUTED', color = 'var(--text-muted)';
    if (cueDeckAActivo && cueDeckBActivo) { texto = 'CUE: A + B'; color = '#E5A93C'; }
    else if (cueDeckAActivo) { texto = 'CUE: PLATO A'; color = '#FF6B8B'; }
    else if (cueDeckBActivo) { texto = 'CUE: PLATO B'; color = '#E5A93C'; }
    b.textContent = texto;
    b.style.color = color;
}

function conmutarCueAuricular(deck) {
    const activo = deck === 0 ? (cueDeckAActivo = !cueDeckAActivo) : (cueDeckBActivo = !cueDeckBActivo);
    const b = elementoPorId(deck === 0 ? 'btn-chan-cue-a' : 'btn-chan-cue-b');
    if (b) b.classList.toggle('activo', activo);
    enviarComando('conmutar_cue_lounge', { deck: deck, activo: activo });
    actualizarCueMonitorBadge();
}
var conmutarCueDeck = conmutarCueAuricular;

function destellar(id) {
    const b = elementoPorId(id);
    if (!b) return;
    b.classList.add('activo');
    setTimeout(() => b.classList.remove('activo'), 350);
}

function detenerVisualDeck(deck) {
    const letra = deck === 0 ? 'a' : 'b';
    const play = elementoPorId('btn-play-deck-' + letra);
    if (play) play.classList.remove('activo');
    const jog = elementoPorId('jog-disc-' + letra);
    if (jog) jog.classList.remove('jog-rotating');
}

function conmutarCueTransporte(deck) {
    if (deck === 0) {
        if (deckAPlaying) {
            deckAPlaying = false;
            detenerVisualDeck(0);
            if (typeof reproduciendo !== 'undefined' && reproduciendo) llamarSiExiste('conmutarPlay');
        }
        destellar('btn-cue-deck-a');
        enviarComando('seek', { segundos: 0 });
        enviarComando('transporte_cue_deck', { deck: 0 });
    } else {
        if (deckBPlaying) {
            deckBPlaying = false;
            detenerVisualDeck(1);
            enviarComando('transporte_deck_b', { accion: 'pause' });
        }
        destellar('btn-cue-deck-b');
        enviarComando('transporte_cue_deck', { deck: 1 });
    }
}

function ajustarCueMix(valor) { enviarComando('regular_cue_mix_lounge', { mix: Number(valor) / 100 }); }

function ajustarCueVolumen(valor) {
    escribirTexto('lounge-cue-vol-val', valor + '%');
    enviarComando('regular_volumen_cue_lounge', { volumen: Number(valor) / 100 });
}

var BANDAS_ISOLADOR = { high: 'high', mid: 'mid', low: 'low' };

function cambiarIsolador(deck, banda, valor) {
    if (!BANDAS_ISOLADOR[banda]) return;
    const v = Number(valor);
    isoladorState[deck][banda] = v;
    const id = 'iso-' + (deck === 0 ? 'a' : 'b') + '-' + banda;
    const lbl = elementoPorId(id + '-val');
    const kill = v <= -45;
    if (lbl) {
        lbl.textContent = kill ? 'KILL' : (v > 0 ? '+' : '') + v + 'dB';
        lbl.style.color = kill ? '#FF1A53' : '#94A3B8';
    }
    const btn = elementoPorId('kill-' + (deck === 0 ? 'a' : 'b') + '-' + banda);
    if (btn) btn.classList.toggle('activo', kill);
    const s = isoladorState[deck];
    enviarComando('ajustar_isolador_lounge', { deck: deck, graves: s.low, medios: s.mid, agudos: s.high });
}

function toggleKillIsolador(deck, banda) {
    if (!BANDAS_ISOLADOR[banda]) return;
    const nuevo = isoladorState[deck][banda] <= -45 ? 0 : -48;
    const slider = elementoPorId('iso-' + (deck === 0 ? 'a' : 'b') + '-' + banda);
    if (slider) slider.value = nuevo;
    cambiarIsolador(deck, banda, nuevo);
}

function resetearIsoladorDeck(deck) {
    for (const banda of ['high', 'mid', 'low']) {
        const slider = elementoPorId('iso-' + (deck === 0 ? 'a' : 'b') + '-' + banda);
        if (slider) slider.value = 0;
        cambiarIsolador(deck, banda, 0);
    }
    toastSala('Isolator Voz ' + (deck === 0 ? 'A' : 'B') + ' restaurado a respuesta plana (0 dB)');
}

// --- Transición a dos voces ---
function datosPistaDeck(pista, indice) {
    const id = idDePista(pista);
    return { indice: indice, id: id !== null ? id : indice, ruta: (pista && pista.ruta_archivo) || '' };
}

function indiceEnBiblioteca(pista) {
    if (!pista || typeof bibliotecaPistas === 'undefined') return -1;
    const i = bibliotecaPistas.indexOf(pista);
    if (i >= 0) return i;
    return bibliotecaPistas.findIndex((p) => p && pista.ruta_archivo && p.ruta_archivo === pista.ruta_archivo);
}

function botonTransicion(texto, led) {
    document.querySelectorAll('.btn-forzar-transicion').forEach((b) => {
        b.textContent = texto;
        b.classList.toggle('fusionando', led);
    });
}

function ejecutarTransicionLounge() {
    if (!modoSalaComercialActivo) {
        toastSala(AVISO_SALA_APAGADA + ' para reproducir o mezclar en este módulo');
        return;
    }
    const xf = elementoPorId('lounge-crossfader-slider');
    if (transicionLoungeEnProgreso || !xf) return;
    transicionLoungeEnProgreso = true;
    botonTransicion('🟢 FUSIONANDO EN 2 VOCES...', true);
    const saliente = deckLiveActual;
    const entrante = saliente === 0 ? 1 : 0;
    const inicio = saliente === 0 ? 0 : 100;
    const destino = 100 - inicio;
    xf.value = inicio;
    moverCrossfaderManual(inicio);
    if (entrante === 1 && faderCanalB < 90) ajustarFaderCanal(1, 100);
    if (entrante === 0 && faderCanalA < 90) ajustarFaderCanal(0, 100);

    const siguiente = setTimelineTracks.length > 1 ? setTimelineTracks[1] : null;
    const idxSiguiente = siguiente && siguiente.tipo !== 'radio' ? indiceEnBiblioteca(siguiente) : -1;
    if (entrante === 1) {
        llamarSiExiste('conmutarModoDobleBandejaUi', true);
        if (idxSiguiente >= 0) {
            enviarComando('cargar_deck_b', datosPistaDeck(siguiente, idxSiguiente));
            pistaCargadaDeckB = idxSiguiente;
            llamarSiExiste('actualizarVisualDeck', 1, idxSiguiente);
        }
        deckBPlaying = true;
        enviarComando('transporte_deck_b', { accion: 'play' });
        setTimeout(() => enviarComando('transporte_deck_b', { accion: 'play' }), 60);
    } else {
        if (idxSiguiente >= 0) {
            pistaActivaIdx = idxSiguiente;
            pistaActivaGlobal = siguiente;
            enviarComando('track', datosPistaDeck(siguiente, idxSiguiente));
            llamarSiExiste('actualizarVisualDeck', 0, idxSiguiente);
        }
        deckAPlaying = true;
        reproduciendo = true;
        enviarComando('play');
        llamarSiExiste('actualizarEstadoVisualPlay');
    }
    llamarSiExiste('renderizarTimelineSet');

    const paso = (destino - inicio) / (4000 / 35);
    let posicion = inicio;
    const reloj = setInterval(() => {
        posicion += paso;
        const llego = paso > 0 ? posicion >= destino : posicion <= destino;
        if (!llego) {
            xf.value = Math.round(posicion);
            moverCrossfaderManual(Math.round(posicion));
            return;
        }
        clearInterval(reloj);
        xf.value = destino;
        moverCrossfaderManual(destino);
        if (saliente === 0) {
            deckAPlaying = false;
            detenerVisualDeck(0);
            enviarComando('pause');
        } else {
            deckBPlaying = false;
            detenerVisualDeck(1);
            enviarComando('transporte_deck_b', { accion: 'stop' });
        }
        deckLiveActual = entrante;
        setTimelineTracks.shift();
        if (setTimelineTracks.length >= 2) {
            const prox = setTimelineTracks[1];
            const idx = prox && prox.tipo !== 'radio' ? indiceEnBiblioteca(prox) : -1;
            if (idx >= 0 && deckLiveActual === 1) {
                llamarSiExiste('actualizarVisualDeck', 0, idx);
                enviarComando('track', datosPistaDeck(prox, idx));
                setTimeout(() => enviarComando('pause'), 80);
            } else if (idx >= 0) {
                enviarComando('cargar_deck_b', datosPistaDeck(prox, idx));
                pistaCargadaDeckB = idx;
                setTimeout(() => enviarComando('transporte_deck_b', { accion: 'stop' }), 80);
            }
        }
        transicionLoungeEnProgreso = false;
        botonTransicion('TRANSICIÓN ARMÓNICA AHORA', false);
        llamarSiExiste('renderizarTimelineSet');
        llamarSiExiste('sincronizarDecksLounge');
        toastSala('Transición armónica en 2 voces culminada en Plato ' + (deckLiveActual === 0 ? 'A' : 'B'));
    }, 35);
}

// --- Estilos de línea de tiempo ---
var ESTILOS_TIMELINE_INCORPORADOS = [
    { id: 'preset_cafe', nombre: '☕ Mañana Café & Bossa Suave', clima: 'cafe', items: [], esPersonalizado: false },
    { id: 'preset_bistro', nombre: '🍽️ Mediodía Bistró & Jazz Luminoso', clima: 'almuerzo', items: [], esPersonalizado: false },
    { id: 'preset_sunset', nombre: '🌅 Sunset Lounge + Radio Aspen FM', clima: 'sunset', esPersonalizado: false,
        items: [{ tipo: 'radio', id_radio: 3, titulo: 'Aspen FM 102.3', artista: 'FM 102.3 (CABA)', duracion_minutos: 15,
            disparador: 'cola', hora_programada: '19:00', reenganche_musica: true }] },
    { id: 'preset_bodega', nombre: '🍷 Cena Gourmet & Bodega Íntima', clima: 'cena', items: [], esPersonalizado: false },
    { id: 'preset_club', nombre: '🍸 Viernes & Sábado Trasnoche Club', clima: 'club', items: [], esPersonalizado: false }
];

function leerJsonGuardado(clave) {
    try { return JSON.parse(almacenamientoSeguro.getItem(clave, 'null')); } catch (e) { return null; }
}

function semanaPorDefecto() {
    const nombre = (id) => { const e = ESTILOS_TIMELINE_INCORPORADOS.find((x) => x.id === id); return e ? e.nombre : id; };
    const semana = {};
    for (let d = 0; d <= 6; d++) {
        const noche = d === 5 || d === 6 ? 'preset_club' : 'preset_bodega';
        semana[d] = [['08:30', 'preset_cafe'], ['12:30', 'preset_bistro'], ['18:30', 'preset_sunset'], ['21:00', noche]]
            .map(([hora, estiloId]) => ({ hora, estiloId, nombreEstilo: nombre(estiloId) }));
    }
    return semana;
}

function guardarEstilosTimelineEnStorage() {
    almacenamientoSeguro.setItem(CLAVE_ESTILOS_TIMELINE, JSON.stringify(estilosTimelineGuardados));
}

function guardarCalendario7Dias() {
    almacenamientoSeguro.setItem(CLAVE_CALENDARIO_7D, JSON.stringify(calendarioSemanal7Dias));
}

// Los estilos guardados se leen al cargar la página: guardar uno antes de abrir
// el calendario no debe escribir una lista de uno encima de los que había.
var _estilosTimelineCargados = false;

function cargarEstilosTimelineGuardados() {
    if (_estilosTimelineCargados) return;
    _estilosTimelineCargados = true;
    const estilos = leerJsonGuardado(CLAVE_ESTILOS_TIMELINE);
    if (Array.isArray(estilos) && estilos.length > 0) {
        estilosTimelineGuardados = estilos;
    } else {
        estilosTimelineGuardados = JSON.parse(JSON.stringify(ESTILOS_TIMELINE_INCORPORADOS));
        guardarEstilosTimelineEnStorage();
    }
    refrescarSelectoresEstilosTimeline();
}

function inicializarEstilosYCalendario7Dias() {
    cargarEstilosTimelineGuardados();
    const cal = leerJsonGuardado(CLAVE_CALENDARIO_7D);
    if (cal && typeof cal === 'object' && !Array.isArray(cal)) {
        calendarioSemanal7Dias = cal;
    } else {
        calendarioSemanal7Dias = semanaPorDefecto();
        guardarCalendario7Dias();
    }
    _calendarioInicializado = true;
    refrescarSelectoresEstilosTimeline();
    renderizarCalendario7Dias();
    iniciarDaemonCalendario7Dias();
}

function refrescarSelectoresEstilosTimeline(idSeleccionado) {
    const sel = elementoPorId('sel-estilos-timeline-guardados');
    if (sel) {
        sel.replaceChildren(new Option('-- 📂 Cargar Lista Guardada --', ''));
        for (const e of estilosTimelineGuardados) sel.appendChild(new Option(e.nombre, e.id, false, e.id === idSeleccionado));
    }
    const cal = elementoPorId('cal-7d-estilo-select');
    if (cal) {
        cal.replaceChildren();
        for (const e of estilosTimelineGuardados) cal.appendChild(new Option(e.nombre, e.id, false, e.id === idSeleccionado));
    }
}

function abrirBarraGuardarEstiloTimeline() {
    const campo = elementoPorId('input-nombre-estilo-timeline');
    if (campo) campo.focus();
}

function sinEstrella(nombre) { return String(nombre || '').replace(/^⭐\s*/u, ''); }

function itemDeTimeline(el) {
    if (el && el.tipo === 'radio') return JSON.parse(JSON.stringify(el));
    return { tipo: 'track', id: el && el.id, titulo: el && el.titulo, artista: el && el.artista, album: el && el.album,
        ruta_archivo: el && el.ruta_archivo, bpm: el && el.bpm, tonalidad: el && el.tonalidad, duracion: el && el.duracion };
}

function confirmarGuardarEstiloTimeline() {
    const campo = elementoPorId('input-nombre-estilo-timeline');
    const limpio = sinEstrella(campo ? campo.value.trim() : '').trim();
    if (!limpio) {
        if (campo) {
            campo.focus();
            campo.style.borderColor = '#FF1A53';
            campo.style.boxShadow = '0 0 10px rgba(255, 26, 83, 0.6)';
            setTimeout(() => { campo.style.borderColor = ''; campo.style.boxShadow = ''; }, 1800);
        }
        toastSala('✍️ Escribe primero el nombre que quieras en la caja "NOMBRE DE TU LISTA" y pulsa 💾 GUARDAR');
        return;
    }
    cargarEstilosTimelineGuardados();
    const items = setTimelineTracks.map(itemDeTimeline);
    let estilo = estilosTimelineGuardados.find((e) => sinEstrella(e.nombre).trim().toLowerCase() === limpio.toLowerCase());
    if (estilo) {
        estilo.nombre = '⭐ ' + limpio;
        estilo.items = items;
        estilo.esPersonalizado = true;
    } else {
        estilo = { id: 'estilo_' + Date.now(), nombre: '⭐ ' + limpio, clima: 'sunset', esPersonalizado: true, items: items };
        estilosTimelineGuardados.unshift(estilo);
    }
    guardarEstilosTimelineEnStorage();
    refrescarSelectoresEstilosTimeline(estilo.id);
    toastSala('💾 Lista guardada con tu nombre: "' + limpio + '" (' + items.length + ' bloques)');
}

function pistaDeBiblioteca(item) {
    if (typeof bibliotecaPistas === 'undefined') return item;
    return bibliotecaPistas.find((p) => p && item.ruta_archivo && p.ruta_archivo === item.ruta_archivo) ||
        bibliotecaPistas.find((p) => p && p.titulo === item.titulo && p.artista === item.artista) || item;
}

function cargarEstiloTimelineGuardado(id, reproducir = false) {
    const estilo = estilosTimelineGuardados.find((e) => e.id === id);
    if (!estilo) return;
    const campo = elementoPorId('input-nombre-estilo-timeline');
    if (campo) campo.value = String(estilo.nombre).replace(/^(⭐|☕|🍽️|🍽|🌅|🍷|🍸)\s*/u, '');
    const items = Array.isArray(estilo.items) ? estilo.items.map((it) => {
        if (it && it.tipo === 'radio') return Object.assign({}, it, { al_aire: false, ejecutado: false });
        return pistaDeBiblioteca(it);
    }) : [];
    const hayBiblioteca = typeof bibliotecaPistas !== 'undefined' && bibliotecaPistas.length > 0;
    const personal = estilo.esPersonalizado || String(estilo.id).startsWith('estilo_');
    if (items.length === 0) {
        regenerarSeleccionVariadaSala(estilo.clima || 'sunset');
    } else if (personal) {
        setTimelineTracks = items;
        timelineVaciadaManualmente = true;
    } else if (items.length < 4 && hayBiblioteca) {
        regenerarSeleccionVariadaSala(estilo.clima || 'sunset');
        setTimelineTracks = items.concat(setTimelineTracks.slice(0, 8));
    } else {
        setTimelineTracks = items;
    }
    llamarSiExiste('renderizarTimelineSet');
    if (reproducir && setTimelineTracks.length > 0) {
        if (!modoSalaComercialActivo) conmutarModoSalaComercial(true);
        const primero = setTimelineTracks[0];
        if (primero && primero.tipo === 'radio') {
            llamarSiExiste('ejecutarEmisionRadioHibrida', 0);
        } else {
            const idx = indiceEnBiblioteca(primero);
            if (idx >= 0) llamarSiExiste('cargarPistaEnDeck', idx, 'A');
        }
    }
    toastSala('📂 Lista cargada en Línea de Tiempo: "' + estilo.nombre + '"');
}

function eliminarEstiloTimelineSeleccionado() {
    const sel = elementoPorId('sel-estilos-timeline-guardados');
    const id = sel ? sel.value : '';
    if (!id) return;
    if (estilosTimelineGuardados.length <= 1) {
        toastSala('⚠️ Debe existir al menos un estilo en la biblioteca.');
        return;
    }
    const estilo = estilosTimelineGuardados.find((e) => e.id === id);
    if (!estilo) return;
    estilosTimelineGuardados = estilosTimelineGuardados.filter((e) => e !== estilo);
    guardarEstilosTimelineEnStorage();
    refrescarSelectoresEstilosTimeline();
    toastSala('🗑️ Estilo eliminado: "' + estilo.nombre + '"');
}

// --- Calendario de 7 días ---
var DIAS_CALENDARIO = [[1, 'LUNES', 'LUN'], [2, 'MARTES', 'MAR'], [3, 'MIÉRCOLES', 'MIÉ'], [4, 'JUEVES', 'JUE'],
    [5, 'VIERNES', 'VIE'], [6, 'SÁBADO', 'SÁB'], [0, 'DOMINGO', 'DOM']];

function conmutarCalendario7DiasTimeline(forzado) {
    const panel = elementoPorId('panel-calendario-7dias-timeline');
    if (!panel) return;
    const mostrar = typeof forzado === 'boolean' ? forzado : panel.style.display !== 'flex';
    panel.style.display = mostrar ? 'flex' : 'none';
    if (mostrar) {
        if (!_calendarioInicializado) inicializarEstilosYCalendario7Dias();
        else renderizarCalendario7Dias();
    }
}

function slotsDelDia(d) {
    const l = calendarioSemanal7Dias[d];
    return Array.isArray(l) ? l : [];
}

function renderizarCalendario7Dias() {
    const grid = elementoPorId('grid-calendario-7dias-body');
    if (!grid) return;
    const hoy = new Date().getDay();
    grid.replaceChildren();
    for (const [d, nombre, corto] of DIAS_CALENDARIO) {
        const col = nodo('div', 'cal-dia-col' + (d === hoy ? ' es-hoy' : ''));
        col.dataset.dia = d;
        const cab = nodo('div', 'cal-dia-cabecera');
        cab.appendChild(nodo('span', 'cal-dia-nombre', nombre));
        cab.appendChild(nodo('span', 'cal-dia-tag', d === hoy ? 'HOY' : corto));
        col.appendChild(cab);
        const orden = slotsDelDia(d).map((s, i) => [s, i]).sort((a, b) => String(a[0].hora).localeCompare(String(b[0].hora)));
        if (orden.length === 0) col.appendChild(nodo('div', 'cal-vacio', 'Sin programación asignada'));
        for (const [s, i] of orden) {
            const item = nodo('div', 'cal-slot-item');
            const fila = nodo('div', 'cal-slot-fila');
            fila.appendChild(nodo('span', 'cal-slot-hora', '⏰ ' + s.hora + ' hs'));
            fila.appendChild(boton('cal-slot-btn', '▶', () => cargarEstiloTimelineGuardado(s.estiloId, true), 'Cargar y tocar'));
            fila.appendChild(boton('cal-slot-btn', '✕', () => quitarSlotCalendario7Dias(d, i), 'Quitar'));
            item.appendChild(fila);
            item.appendChild(nodo('div', 'cal-slot-nombre', s.nombreEstilo));
            col.appendChild(item);
        }
        grid.appendChild(col);
    }
}

function agregarProgramacionCalendario7Dias() {
    const dia = valorSelect('cal-7d-dia-select', '1');
    const horaCampo = elementoPorId('cal-7d-hora-input');
    const hora = horaCampo && horaCampo.value ? horaCampo.value : '12:00';
    const estiloId = valorSelect('cal-7d-estilo-select', '');
    const estilo = estilosTimelineGuardados.find((e) => e.id === estiloId);
    const nombre = estilo ? estilo.nombre : 'Estilo Programado';
    const dias = dia === 'todos' ? [0, 1, 2, 3, 4, 5, 6] : dia === 'lun_vie' ? [1, 2, 3, 4, 5]
        : dia === 'fin_semana' ? [6, 0] : [Number(dia)];
    for (const d of dias) {
        const lista = slotsDelDia(d).filter((s) => s.hora !== hora);
        lista.push({ hora: hora, estiloId: estiloId, nombreEstilo: nombre });
        lista.sort((a, b) => String(a.hora).localeCompare(String(b.hora)));
        calendarioSemanal7Dias[d] = lista;
    }
    guardarCalendario7Dias();
    renderizarCalendario7Dias();
    toastSala('📅 Línea de Tiempo "' + nombre + '" programada a las ' + hora + ' hs');
}

function quitarSlotCalendario7Dias(dia, posicion) {
    const lista = slotsDelDia(dia);
    if (posicion < 0 || posicion >= lista.length) return;
    lista.splice(posicion, 1);
    calendarioSemanal7Dias[dia] = lista;
    guardarCalendario7Dias();
    renderizarCalendario7Dias();
}

function verificarCalendario7Dias() {
    if (!modoSalaComercialActivo) return;
    const ahora = new Date();
    const hm = horaMinutoLocal(ahora);
    const clave = ahora.getDay() + '_' + hm;
    if (clave === ultimoDisparoCalendarioKey) return;
    const slot = slotsDelDia(ahora.getDay()).find((s) => s.hora === hm);
    if (!slot) return;
    ultimoDisparoCalendarioKey = clave;
    cargarEstiloTimelineGuardado(slot.estiloId, true);
    toastSala('⏰ Calendario 7 Días activó automáticamente: "' + slot.nombreEstilo + '" (' + hm + ' hs)');
}

function iniciarDaemonCalendario7Dias() {
    if (_vigilanteCalendario === null) _vigilanteCalendario = setInterval(verificarCalendario7Dias, 4000);
}
