// Matriz de clips y escenas de la consola de platos: cuatro escenas de tres
// clips de pista y uno híbrido (aviso o radio), con su columna de lanzamiento
// de escena. Usa las ayudas de consola_decks.js (claves, platos, preescucha);
// los textos de pistas entran como texto.

var sessionActiveSlot = { fila: 0, columna: 0 };
var sessionFollowMode = 'next_timeline';

var ESCENAS_SESSION = [
    { nombre: 'ESCENA 1 • RECEPCIÓN', detalle: '65 dB SPL • Warm-Up', ambiente: 'cena_intima' },
    { nombre: 'ESCENA 2 • LOUNGE BAR', detalle: '75 dB SPL • Groove', ambiente: 'coctel_lounge' },
    { nombre: 'ESCENA 3 • CLÍMAX CLUB', detalle: '85 dB SPL • Deep Drive', ambiente: 'late_club' },
    { nombre: 'ESCENA 4 • DEGUSTACIÓN', detalle: 'Bit-Perfect • Purista', ambiente: 'degustacion' }
];
var COLUMNAS_SESSION = [['CANAL 1 • WARM-UP', '-18 LUFS'], ['CANAL 2 • GROOVE SALA', '-15 LUFS'],
    ['CANAL 3 • HIGH-ENERGY', '-12.5 LUFS'], ['CANAL 4 • HÍBRIDO', 'DUCK -20dB'], ['MASTER ESCENAS', '']];
var CLIPS_HIBRIDOS = [
    { tipo: 'aviso', aviso: 'bienvenida', titulo: 'Aviso de Bienvenida' },
    { tipo: 'radio', id_radio: 3, titulo: 'Radio en Vivo' },
    { tipo: 'aviso', aviso: 'evento', titulo: 'Aviso de Evento' },
    { tipo: 'aviso', aviso: 'cierre', titulo: 'Aviso de Cierre' }
];
var SEGUIMIENTO_SESSION = {
    next_timeline: 'FOLLOW ACTION: TIMELINE 16c', next_scene: 'FOLLOW ACTION: NEXT SCENE',
    camelot_smart: 'FOLLOW ACTION: SMART CAMELOT', loop_clip: 'FOLLOW ACTION: LOOP CLIP'
};

// Doce pistas para la matriz: variadas por intérprete mientras se pueda.
function pistasPorDefectoMatriz() {
    const lista = pistasBiblioteca();
    const n = lista.length;
    if (n === 0) return [];
    const activa = Math.max(0, Number(pistaActivaIdx) || 0);
    const paso = Math.max(1, Math.floor(n / 12));
    const elegidas = [];
    const artistas = new Set();
    for (let i = 0; i < n && elegidas.length < 12; i++) {
        const pos = (activa + i * paso) % n;
        const artista = String((lista[pos] && lista[pos].artista) || '').toLowerCase().trim();
        if (!artistas.has(artista) || elegidas.length >= 6) {
            artistas.add(artista);
            elegidas.push(pos);
        }
    }
    for (let k = elegidas.length; k < 12; k++) elegidas.push((activa + k * 7) % n);
    return elegidas;
}

function inicializarSessionMatrixDefault() {
    let elegidas = null;
    for (let r = 0; r < 4; r++) {
        if (!Array.isArray(sessionClipsMatrix[r])) sessionClipsMatrix[r] = [null, null, null, null];
        for (let c = 0; c < 3; c++) {
            if (sessionClipsMatrix[r][c]) continue;
            if (!elegidas) elegidas = pistasPorDefectoMatriz();
            if (elegidas.length === 0) continue;
            const idx = elegidas[3 * r + c];
            sessionClipsMatrix[r][c] = { tipo: 'track', globalIdx: idx, pista: pistasBiblioteca()[idx] };
        }
        if (!sessionClipsMatrix[r][3]) sessionClipsMatrix[r][3] = Object.assign({}, CLIPS_HIBRIDOS[r]);
    }
}

function pistaDeClip(clip) {
    if (!clip || clip.tipo !== 'track') return null;
    const lista = pistasBiblioteca();
    return clip.pista || lista[clip.globalIdx] || null;
}

function celdaClip(r, c) {
    const clip = sessionClipsMatrix[r][c];
    const activa = sessionActiveSlot.fila === r && sessionActiveSlot.columna === c;
    const celda = nodo('div', 'session-slot' + (activa ? ' slot-activo' : ''));
    celda.dataset.fila = String(r);
    celda.dataset.columna = String(c);
    if (c === 3) {
        celda.classList.add('slot-hibrido');
        celda.appendChild(nodo('div', 'slot-tipo', clip && clip.tipo === 'radio' ? '📻 RADIO' : '📢 AVISO'));
        celda.appendChild(nodo('div', 'slot-titulo', clip ? clip.titulo : ''));
    } else {
        const p = pistaDeClip(clip);
        celda.appendChild(nodo('div', 'slot-titulo', p ? tituloDe(p) : 'Vacío'));
        celda.appendChild(nodo('div', 'slot-artista', p && p.artista ? String(p.artista) : ''));
        const pie = nodo('div', 'slot-pie');
        const clave = claveDe(p, '');
        const chip = nodo('span', 'slot-clave', clave || '—');
        chip.style.color = obtenerColorCamelot(clave);
        pie.appendChild(chip);
        if (p) {
            const id = idNumerico(p);
            const cue = nodo('button', 'slot-btn btn-cue-pfl', '🎧');
            cue.id = 'cue-mx-' + r + '-' + c + '-' + (id !== null ? id : -1);
            cue.dataset.accionMx = 'cue';
            cue.title = 'Pre-escucha en auriculares';
            pie.appendChild(cue);
            const b = nodo('button', 'slot-btn', 'B');
            b.dataset.accionMx = 'deck_b';
            b.title = 'Cargar en la bandeja B';
            pie.appendChild(b);
        }
        celda.appendChild(pie);
    }
    if (activa) {
        const cuenta = nodo('div', 'slot-cuenta', '');
        cuenta.id = 'slot-live-countdown';
        celda.appendChild(cuenta);
    }
    return celda;
}

function renderizarSessionMatrix() {
    inicializarSessionMatrixDefault();
    const grid = elementoPorId('session-matrix-grid');
    if (!grid) return;
    prepararMatriz(grid);
    const f = document.createDocumentFragment();
    COLUMNAS_SESSION.forEach(([nombre, nivel], c) => {
        const cab = nodo('div', 'session-col-header' + (c === 4 ? ' master' : ''));
        cab.dataset.columna = String(c);
        cab.appendChild(nodo('div', 'col-nombre', nombre));
        if (nivel) cab.appendChild(nodo('div', 'col-nivel', nivel));
        f.appendChild(cab);
    });
    for (let r = 0; r < 4; r++) {
        for (let c = 0; c < 4; c++) f.appendChild(celdaClip(r, c));
        const escena = nodo('div', 'session-scene-launch');
        escena.dataset.escena = String(r);
        escena.appendChild(nodo('div', 'escena-nombre', '▶ ' + ESCENAS_SESSION[r].nombre));
        escena.appendChild(nodo('div', 'escena-detalle', ESCENAS_SESSION[r].detalle));
        f.appendChild(escena);
    }
    grid.replaceChildren(f);
}

function prepararMatriz(grid) {
    if (grid.dataset.lista) return;
    grid.dataset.lista = '1';
    grid.addEventListener('click', (ev) => {
        const t = ev.target;
        if (!t || !t.closest) return;
        const escena = t.closest('.session-scene-launch');
        if (escena) { lanzarEscenaSession(parseInt(escena.dataset.escena, 10)); return; }
        const celda = t.closest('.session-slot');
        if (!celda) return;
        const r = parseInt(celda.dataset.fila, 10), c = parseInt(celda.dataset.columna, 10);
        const accion = t.closest('[data-accion-mx]');
        const p = pistaDeClip(sessionClipsMatrix[r][c]);
        if (accion && p) {
            if (accion.dataset.accionMx === 'cue') {
                const id = idNumerico(p);
                conmutarCuePfl(id !== null ? id : -1, typeof p.ruta_archivo === 'string' ? p.ruta_archivo : '');
            } else {
                const idx = posicionEnBiblioteca(p);
                if (idx >= 0) cargarPistaEnDeck(idx, 'B');
            }
            return;
        }
        lanzarClipSession(r, c);
    });
    grid.addEventListener('dragover', (ev) => {
        if (ev.target && ev.target.closest && ev.target.closest('.session-slot, .session-col-header')) ev.preventDefault();
    });
    grid.addEventListener('drop', (ev) => {
        const t = ev.target && ev.target.closest ? ev.target : null;
        if (!t) return;
        ev.preventDefault();
        const dato = datoArrastrado(ev);
        if (!dato || dato.pista === undefined) return;
        const celda = t.closest('.session-slot');
        const cab = t.closest('.session-col-header');
        if (celda) soltarEnSlotSession(parseInt(celda.dataset.fila, 10), parseInt(celda.dataset.columna, 10), dato.pista);
        else if (cab) soltarEnColumnaSession(parseInt(cab.dataset.columna, 10), dato.pista);
    });
}

function soltarEnSlotSession(fila, columna, idx) {
    const p = pistasBiblioteca()[idx];
    if (!p || columna < 0 || columna > 2 || fila < 0 || fila > 3) return;
    sessionClipsMatrix[fila][columna] = { tipo: 'track', globalIdx: idx, pista: p };
    renderizarSessionMatrix();
    avisoDecks('Clip asignado a Escena ' + (fila + 1) + ' • Canal ' + (columna + 1) + ': ' + entreComillas(p));
}

function soltarEnColumnaSession(columna, idx) {
    if (columna < 0 || columna > 2) return;
    let fila = 0;
    for (let r = 0; r < 4; r++) {
        if (!sessionClipsMatrix[r][columna]) { fila = r; break; }
    }
    soltarEnSlotSession(fila, columna, idx);
}

function lanzarClipSession(fila, columna) {
    const clip = sessionClipsMatrix[fila] && sessionClipsMatrix[fila][columna];
    if (!clip) return;
    sessionActiveSlot = { fila: fila, columna: columna };
    if (clip.tipo === 'aviso') {
        llamarSiExiste('dispararAvisoRapidoUi', clip.aviso || 'bienvenida');
    } else if (clip.tipo === 'radio') {
        llamarSiExiste('sintonizarRadioPorId', clip.id_radio !== undefined ? clip.id_radio : 3);
        avisoDecks('📻 Intervención Radial activa: ' + (clip.titulo || 'Radio'));
    } else {
        const p = pistaDeClip(clip);
        const idx = posicionEnBiblioteca(p);
        const activa = pistaActivaBiblioteca();
        const automix = typeof automixLoungeActivo !== 'undefined' && automixLoungeActivo;
        if (p && reproduciendo && p !== activa && automix) {
            if (setTimelineTracks.length === 0 && activa) setTimelineTracks.push(activa);
            if (setTimelineTracks[1] !== p) setTimelineTracks.splice(1, 0, p);
            renderizarTimelineSet();
            llamarSiExiste('ejecutarTransicionLounge');
        } else if (idx >= 0) {
            cargarPistaEnDeck(idx, 'A');
        }
    }
    renderizarSessionMatrix();
}

function lanzarEscenaSession(fila) {
    if (!salaEncendida()) {
        avisoDecks(AVISO_SALA_APAGADA + ' para lanzar escenas');
        return;
    }
    const escena = ESCENAS_SESSION[fila];
    if (!escena) return;
    llamarSiExiste('aplicarAmbienteLounge', escena.ambiente);
    inicializarSessionMatrixDefault();
    const pistas = [0, 1, 2].map((c) => pistaDeClip(sessionClipsMatrix[fila][c])).filter((p) => p);
    if (pistas.length === 0) return;
    setTimelineTracks = pistas.concat(setTimelineTracks.filter((el) => pistas.indexOf(el) < 0));
    timelineVaciadaManualmente = false;
    sessionActiveSlot = { fila: fila, columna: 0 };
    const idx = posicionEnBiblioteca(pistas[0]);
    if (idx >= 0) cargarPistaEnDeck(idx, 'A');
    else renderizarTimelineSet();
    renderizarSessionMatrix();
}

function cambiarFollowModeSession(modo) {
    if (!SEGUIMIENTO_SESSION[modo]) return;
    sessionFollowMode = modo;
    escribirTexto('session-follow-status', SEGUIMIENTO_SESSION[modo]);
    avisoDecks('Follow Action de la matriz: ' + SEGUIMIENTO_SESSION[modo].replace('FOLLOW ACTION: ', ''));
}

Object.assign(window, {
    renderizarSessionMatrix, inicializarSessionMatrixDefault, lanzarClipSession, lanzarEscenaSession,
    soltarEnSlotSession, soltarEnColumnaSession, cambiarFollowModeSession
});
