// Consola de platos del lounge: la franja de lo que suena, las dos tiras de
// canal, la línea de tiempo del set con su arrastrar y soltar, el orden armónico
// Camelot, la carga de los platos y el dock de preescucha por auriculares (la
// matriz de clips y escenas está en matriz_clips.js).
//
// El estado del set y de los platos es de sala.js; aquí se dibuja y se edita.
// Los textos de pistas y nombres entran siempre como texto, nunca como marcado.
// El reloj de los platos, los discos, los LED y las ondas los anima el bucle del
// visualizador; esta vista sólo pone los elementos y dice si un disco se arrastra.

var estadoCuePfl = { activo: false, pistaId: -1, tiempo: 0, duracion: 0, modo: 1, volumen: 1.0, mix: 0.5 };

var COLOR_DECK = ['#FF1A53', '#E5A93C'];
var COLOR_CAMELOT_DEFECTO = '#38BDF8';
var COLORES_CAMELOT = {
    '1A': '#00D2BE', '1B': '#00E5D0', '2A': '#00A3E0', '2B': '#1DB8F5', '3A': '#2E5BFF', '3B': '#4A72FF',
    '4A': '#7B2CBF', '4B': '#9D4EDD', '5A': '#B5179E', '5B': '#C738AF', '6A': '#F72585', '6B': '#FF4D9E',
    '7A': '#E63946', '7B': '#F05A67', '8A': '#FB8500', '8B': '#FFA033', '9A': '#FFB703', '9B': '#FFC42E',
    '10A': '#80ED99', '10B': '#98F5AD', '11A': '#38B000', '11B': '#4FD113', '12A': '#007200', '12B': '#0D8F0D'
};

// --- Camelot ---

// "8A" → { n: 8, l: 'A' }; lo que no es una clave Camelot, null.
function leerCamelot(clave) {
    const m = /^\s*(\d{1,2})\s*([AB])\b/i.exec(clave == null ? '' : String(clave));
    if (!m) return null;
    const n = parseInt(m[1], 10);
    return n >= 1 && n <= 12 ? { n: n, l: m[2].toUpperCase() } : null;
}

function compatiblesCamelot(x, y) {
    if (!x || !y) return false;
    if (x.n === y.n) return true;
    if (x.l !== y.l) return false;
    const d = (y.n - x.n + 12) % 12;
    return d === 1 || d === 11;
}

function esTonalidadCompatibleCamelot(a, b) {
    return compatiblesCamelot(leerCamelot(a), leerCamelot(b));
}

function evaluarTransicionArmonica(desde, hacia) {
    const x = leerCamelot(desde), y = leerCamelot(hacia);
    const r = (icono, texto, clase) => ({ icono, texto, clase, etiqueta: icono + ' ' + texto });
    if (!x || !y) return r('⚡', 'AUTO', 'harmonic-perfect');
    if (x.n === y.n) return x.l === y.l ? r('💎', 'MATCH', 'harmonic-perfect') : r('🔄', 'RELATIVO', 'harmonic-relative');
    if (x.l === y.l) {
        const d = (y.n - x.n + 12) % 12;
        if (d === 1) return r('🚀', '+1 BOOST', 'harmonic-boost');
        if (d === 11) return r('🌊', '-1 CALM', 'harmonic-calm');
        if (d === 2) return r('⚡', '+2 POWER', 'harmonic-boost');
    }
    return r('⚠️', 'DISONANCIA', 'harmonic-clash');
}

function obtenerColorCamelot(clave) {
    const c = leerCamelot(clave);
    return (c && COLORES_CAMELOT[c.n + c.l]) || COLOR_CAMELOT_DEFECTO;
}

// La clave y el BPM de una pista de la página (sin ellos, los de reserva).
function claveDe(p, reserva) {
    const t = p && typeof p.tonalidad === 'string' ? p.tonalidad.trim() : '';
    return leerCamelot(t) ? t : reserva;
}

function bpmDe(p, reserva) {
    const b = p ? Number(p.bpm) : NaN;
    return p && p.bpm !== null && p.bpm !== undefined && p.bpm !== '' && isFinite(b) && b > 0 ? Math.round(b) : reserva;
}

function esRadio(el) { return !!el && el.tipo === 'radio'; }
function tituloDe(p) { return (p && p.titulo) ? String(p.titulo) : 'Pista'; }
function entreComillas(p) { return '"' + tituloDe(p) + '"'; }
function avisoDecks(texto) { llamarSiExiste('mostrarNotificacionToast', texto); }
function salaEncendida() { return typeof modoSalaComercialActivo !== 'undefined' && !!modoSalaComercialActivo; }
function pistasBiblioteca() { return typeof bibliotecaPistas !== 'undefined' && Array.isArray(bibliotecaPistas) ? bibliotecaPistas : []; }

function posicionEnBiblioteca(p) {
    if (!p || esRadio(p)) return -1;
    if (typeof indiceEnBiblioteca === 'function') return indiceEnBiblioteca(p);
    return pistasBiblioteca().indexOf(p);
}

function pistaActivaBiblioteca() {
    const l = pistasBiblioteca();
    if (typeof pistaActivaGlobal !== 'undefined' && pistaActivaGlobal) return pistaActivaGlobal;
    return l[pistaActivaIdx] || null;
}

function idNumerico(p) {
    const id = typeof idDePista === 'function' ? idDePista(p) : (p && p.id);
    const n = Number(id);
    return id !== null && id !== undefined && id !== '' && isFinite(n) ? n : null;
}

// --- Franja de lo que suena ---
function pintarChipClave(id, clave) {
    const el = escribirTexto(id, clave);
    if (el) {
        const c = obtenerColorCamelot(clave);
        el.style.color = c;
        el.style.borderColor = c;
    }
}

function refrescarHeroStrip() {
    const lista = pistasBiblioteca();
    const vivo = setTimelineTracks[0] || pistaActivaBiblioteca();
    let prox = setTimelineTracks[1];
    if (!prox && lista.length > 0) prox = lista[((Number(pistaActivaIdx) || 0) + 1) % lista.length];
    const claveVivo = claveDe(vivo, '8A');
    const claveProx = claveDe(prox, '9A');
    escribirTexto('hero-live-title', vivo ? tituloDe(vivo) : 'Sin pista en sala');
    escribirTexto('hero-live-artist', vivo && vivo.artista ? vivo.artista : '');
    pintarChipClave('hero-live-key-chip', claveVivo);
    escribirTexto('hero-live-bpm-chip', bpmDe(vivo, 120) + ' BPM');
    escribirTexto('hero-next-title', prox ? tituloDe(prox) : 'Sin siguiente');
    escribirTexto('hero-next-artist', prox && prox.artista ? prox.artista : '');
    pintarChipClave('hero-next-key-chip', claveProx);
    const t = evaluarTransicionArmonica(claveVivo, claveProx);
    const badge = escribirTexto('hero-next-harmonic-badge', t.etiqueta);
    if (badge) badge.className = 'harmonic-badge ' + t.clase;
}

// --- Platos ---
function deckDe(deck) { return deck === 1 || deck === 'B' || deck === 'b' ? 1 : 0; }

function pintarDeck(deck, p) {
    const l = deck === 0 ? 'a' : 'b';
    escribirTexto('deck-' + l + '-title', p ? tituloDe(p) : 'Pista de Sala');
    escribirTexto('deck-' + l + '-artist', p && p.artista ? p.artista : '');
    escribirTexto('deck-' + l + '-bpm', bpmDe(p, deck === 0 ? 120 : 122) + '.00 BPM');
    const clave = p && leerCamelot(p.tonalidad) ? String(p.tonalidad).trim() : (deck === 0 ? '8A (Dm)' : '9A (Am)');
    const chip = escribirTexto('deck-' + l + '-key', clave);
    if (chip) chip.style.color = obtenerColorCamelot(clave);
    const dur = p && typeof duracionDePista === 'function' ? duracionDePista(p) : null;
    escribirTexto('deck-' + l + '-time-remain', '-' + (dur > 0 ? formatoTiempo(dur, true) : '03:45'));
}

function actualizarVisualDeck(deck, idx) {
    const d = deckDe(deck);
    const p = typeof idx === 'object' && idx !== null ? idx : pistasBiblioteca()[idx];
    pintarDeck(d, p || null);
}

function sincronizarDecksLounge() {
    // La primera vez que se muestra, la tira aún no tiene ni la zona de soltar.
    const tira = elementoPorId('lounge-timeline-strip');
    if (tira && tira.childElementCount === 0) renderizarTimelineSet();
    const vivo = setTimelineTracks[0] || pistaActivaBiblioteca();
    const otro = deckLiveActual === 0 ? 1 : 0;
    pintarDeck(deckLiveActual, vivo && !esRadio(vivo) ? vivo : null);
    const prox = setTimelineTracks[1];
    pintarDeck(otro, prox && !esRadio(prox) ? prox : null);
    const playA = elementoPorId('btn-play-deck-a');
    if (playA) playA.classList.toggle('activo', !!deckAPlaying);
    const playB = elementoPorId('btn-play-deck-b');
    if (playB) playB.classList.toggle('activo', !!deckBPlaying);
    refrescarHeroStrip();
}

function cargarPistaEnDeck(idx, deck) {
    const p = pistasBiblioteca()[idx];
    if (!p) return;
    if (deckDe(deck) === 0) {
        if (setTimelineTracks.length > 0) setTimelineTracks[0] = p; else setTimelineTracks.push(p);
        llamarSiExiste('seleccionarPista', idx);
        deckAPlaying = true;
        pintarDeck(0, p);
    } else {
        if (setTimelineTracks.length === 0) {
            const activa = pistaActivaBiblioteca();
            if (activa && activa !== p) setTimelineTracks.push(activa);
        }
        if (setTimelineTracks[1] !== p) {
            if (setTimelineTracks.length <= 1) setTimelineTracks.push(p); else setTimelineTracks.splice(1, 0, p);
        }
        llamarSiExiste('conmutarModoDobleBandejaUi', true);
        const fader = elementoPorId('fader-canal-b');
        if (fader) fader.value = 100;
        llamarSiExiste('ajustarFaderCanal', 1, 100);
        const datos = typeof datosPistaDeck === 'function' ? datosPistaDeck(p, idx) : { indice: idx, id: idx, ruta: p.ruta_archivo || '' };
        enviarComando('cargar_deck_b', datos);
        enviarComando('transporte_deck_b', { accion_transporte: 'play' });
        pistaCargadaDeckB = idx;
        deckBPlaying = true;
        // Por HTTP cada orden es una petición propia y pueden llegar desordenadas:
        // el "play" se repite cuando la carga ya está en camino.
        setTimeout(() => {
            if (deckBPlaying && pistaCargadaDeckB === idx) enviarComando('transporte_deck_b', { accion_transporte: 'play' });
        }, 150);
        pintarDeck(1, p);
    }
    renderizarTimelineSet();
    sincronizarDecksLounge();
}

function conmutarPlayDeck(deck) {
    const d = deckDe(deck);
    if (!salaEncendida()) {
        avisoDecks(AVISO_SALA_APAGADA + ' para reproducir o mezclar en este módulo');
        return;
    }
    // Sólo una emisora que suena se apaga (apagarla pone "sin reproducir").
    llamarSiExiste('detenerRadioSiSuena');
    if (d === 0) {
        llamarSiExiste('conmutarPlay');
        deckAPlaying = !!reproduciendo;
    } else {
        deckBPlaying = !deckBPlaying;
        enviarComando('transporte_deck_b', { accion_transporte: deckBPlaying ? 'play' : 'pause' });
    }
    const b = elementoPorId(d === 0 ? 'btn-play-deck-a' : 'btn-play-deck-b');
    if (b) b.classList.toggle('activo', d === 0 ? !!deckAPlaying : !!deckBPlaying);
}

function ajustarFilterFX(deck, valor) {
    const d = deckDe(deck);
    const v = Math.max(-50, Math.min(50, Math.round(Number(valor) || 0)));
    const texto = v === 0 ? 'BYPASS' : (v < 0 ? 'LPF ' : 'HPF ') + (2 * Math.abs(v)) + '%';
    const lbl = escribirTexto(d === 0 ? 'filter-val-a' : 'filter-val-b', texto);
    if (lbl) lbl.classList.toggle('filtro-activo', v !== 0);
    enviarComando('ajustar_filter_fx_lounge', { deck: d, corte: v / 50 });
}

function reiniciarFilterFX(deck) {
    const s = elementoPorId(deckDe(deck) === 0 ? 'filter-a' : 'filter-b');
    if (s) s.value = 0;
    ajustarFilterFX(deck, 0);
}

// La sub-acción del loop viaja en "accion_loop": "accion" es el nombre de la orden.
function ejecutarLoop(deck, accion) {
    enviarComando('ejecutar_loop_deck', { deck: deckDe(deck), accion_loop: accion === 'reloop' ? 'reloop' : 'in' });
}

// Discos: el bucle del visualizador no gira el que se está arrastrando.
var _jogArrastrado = [false, false];
var _jogAngulo = [0, 0];

function estaArrastrandoJog(deck) { return !!_jogArrastrado[deckDe(deck)]; }

function prepararJog(deck) {
    const disco = elementoPorId(deck === 0 ? 'jog-disc-a' : 'jog-disc-b');
    if (!disco || disco.dataset.listo) return;
    disco.dataset.listo = '1';
    const angulo = (ev) => {
        const r = disco.getBoundingClientRect();
        return Math.atan2(ev.clientY - (r.top + r.height / 2), ev.clientX - (r.left + r.width / 2)) * 180 / Math.PI;
    };
    let previo = 0;
    disco.addEventListener('pointerdown', (ev) => {
        _jogArrastrado[deck] = true;
        // La mano lo toma donde lo dejó el giro del visualizador.
        const m = /rotate\((-?[0-9.]+)deg\)/.exec(disco.style.transform || '');
        _jogAngulo[deck] = m ? parseFloat(m[1]) : _jogAngulo[deck];
        previo = angulo(ev);
        if (disco.setPointerCapture) disco.setPointerCapture(ev.pointerId);
    });
    disco.addEventListener('pointermove', (ev) => {
        if (!_jogArrastrado[deck]) return;
        const a = angulo(ev);
        _jogAngulo[deck] += a - previo;
        previo = a;
        disco.style.transform = 'rotate(' + _jogAngulo[deck].toFixed(1) + 'deg)';
    });
    const soltar = () => { _jogArrastrado[deck] = false; };
    disco.addEventListener('pointerup', soltar);
    disco.addEventListener('pointercancel', soltar);
}

// --- Línea de tiempo del set ---
var _ondasPorSemilla = new Map();

// Las 22 barras de la onda decorativa de un bloque (una plantilla por semilla).
function ondaDecorativa(semilla) {
    let plantilla = _ondasPorSemilla.get(semilla);
    if (!plantilla) {
        plantilla = document.createElement('div');
        plantilla.className = 'tl-onda';
        for (let b = 0; b < 22; b++) {
            const barra = document.createElement('span');
            barra.style.height = (22 + ((semilla * (b + 3) * 31) % 75)) + '%';
            plantilla.appendChild(barra);
        }
        if (_ondasPorSemilla.size > 512) _ondasPorSemilla.clear();
        _ondasPorSemilla.set(semilla, plantilla);
    }
    return plantilla.cloneNode(true);
}

function botonBloque(clase, texto, accionTl, titulo) {
    const b = nodo('button', 'tl-btn ' + clase, texto);
    b.dataset.accionTl = accionTl;
    if (titulo) b.title = titulo;
    return b;
}

function bloquePista(p, i) {
    const deck = i % 2 === 0 ? deckLiveActual : 1 - deckLiveActual;
    const color = COLOR_DECK[deck];
    const b = nodo('div', 'tl-bloque' + (i === 0 ? ' tl-vivo' : i === 1 ? ' tl-siguiente' : ''));
    b.draggable = true;
    b.dataset.pos = String(i);
    b.style.setProperty('--color-deck', color);
    const cab = nodo('div', 'tl-cabecera');
    cab.appendChild(nodo('span', 'tl-deck', (deck === 0 ? 'DECK A' : 'DECK B') + ' • #' + (i + 1)));
    let estado = '';
    if (i === 0) estado = transicionLoungeEnProgreso ? '• MEZCLANDO (OUT)' : '🟢 SONANDO AHORA';
    else if (i === 1) estado = transicionLoungeEnProgreso ? '• MEZCLANDO (IN)' : '• SIGUIENTE';
    if (estado) cab.appendChild(nodo('span', 'tl-estado', estado));
    b.appendChild(cab);
    b.appendChild(nodo('div', 'tl-titulo', tituloDe(p)));
    b.appendChild(nodo('div', 'tl-artista', p.artista ? String(p.artista) : ''));
    const chips = nodo('div', 'tl-chips');
    chips.appendChild(nodo('span', 'tl-chip tl-bpm', bpmDe(p, 120 + (i % 4)) + ' BPM'));
    const clave = claveDe(p, '');
    const chipClave = nodo('span', 'tl-chip tl-clave', clave || '—');
    chipClave.style.color = obtenerColorCamelot(clave);
    chipClave.style.borderColor = obtenerColorCamelot(clave);
    chips.appendChild(chipClave);
    b.appendChild(chips);
    const id = idNumerico(p);
    b.appendChild(ondaDecorativa((id !== null ? id : i + 1) * 17));
    if (i === 0) {
        const barra = nodo('div', 'tl-progreso');
        const relleno = nodo('div', 'tl-progreso-relleno');
        relleno.id = 'timeline-live-progress';
        barra.appendChild(relleno);
        b.appendChild(barra);
        const cuenta = nodo('div', 'tl-cuenta', '');
        cuenta.id = 'timeline-live-countdown';
        b.appendChild(cuenta);
    }
    const botones = nodo('div', 'tl-botones');
    const cue = botonBloque('btn-cue-pfl', '🎧', 'cue', 'Pre-escucha en auriculares');
    cue.id = 'cue-tl-' + i + '-' + (id !== null ? id : -1);
    if (estadoCuePfl.activo && id !== null && estadoCuePfl.pistaId === id) cue.classList.add('activo-sonando');
    botones.appendChild(cue);
    if (i > 0) botones.appendChild(botonBloque('', '◀', 'izquierda', 'Mover antes'));
    if (i < setTimelineTracks.length - 1) botones.appendChild(botonBloque('', '▶', 'derecha', 'Mover después'));
    botones.appendChild(botonBloque('tl-quitar', '✕', 'quitar', 'Quitar del set'));
    b.appendChild(botones);
    return b;
}

function bloqueRadio(r, i) {
    const b = nodo('div', 'tl-bloque tl-radio' + (r.al_aire ? ' al-aire' : ''));
    b.draggable = true;
    b.dataset.pos = String(i);
    b.dataset.accionTl = 'radio';
    b.appendChild(nodo('div', 'tl-cabecera', '#' + (i + 1) + ' • RADIO EN VIVO'));
    b.appendChild(nodo('div', 'tl-titulo', tituloDe(r)));
    b.appendChild(nodo('div', 'tl-artista', r.artista ? String(r.artista) : ''));
    const chips = nodo('div', 'tl-chips');
    chips.appendChild(nodo('span', 'tl-chip', (Number(r.duracion_minutos) || 15) + ' MIN'));
    chips.appendChild(nodo('span', 'tl-chip', r.disparador === 'reloj' ? '⏰ ' + (r.hora_programada || '19:00') : '🔄 AL TERMINAR'));
    b.appendChild(chips);
    const botones = nodo('div', 'tl-botones');
    botones.appendChild(botonBloque('', '📻', 'radio', 'Sintonizar'));
    if (i > 0) botones.appendChild(botonBloque('', '◀', 'izquierda', 'Mover antes'));
    if (i < setTimelineTracks.length - 1) botones.appendChild(botonBloque('', '▶', 'derecha', 'Mover después'));
    botones.appendChild(botonBloque('tl-quitar', '✕', 'quitar', 'Quitar del set'));
    b.appendChild(botones);
    return b;
}

function puenteEntre(i) {
    const a = setTimelineTracks[i], b = setTimelineTracks[i + 1];
    const p = nodo('div', 'tl-puente');
    p.dataset.pos = String(i);
    p.title = 'Mezclar al siguiente';
    if (esRadio(a) || esRadio(b)) {
        p.classList.add('tl-puente-radio');
        p.appendChild(nodo('span', 'harmonic-badge harmonic-relative', '📻 DUCKING'));
        p.appendChild(nodo('span', 'tl-puente-dato', '2.5s Duck'));
        return p;
    }
    // Sin clave en un lado, AUTO (las claves de reserva son de la franja y de los platos).
    const t = evaluarTransicionArmonica(claveDe(a, ''), claveDe(b, ''));
    p.appendChild(nodo('span', 'harmonic-badge ' + t.clase, t.etiqueta));
    p.appendChild(nodo('span', 'tl-puente-dato', '16c • 8s'));
    return p;
}

function rellenarSetSiHaceFalta() {
    const lista = pistasBiblioteca();
    if (setTimelineTracks.length > 0 || timelineVaciadaManualmente || lista.length === 0) return;
    const inicio = Math.max(0, Number(pistaActivaIdx) || 0);
    const n = Math.min(10, lista.length);
    for (let k = 0; k < n; k++) setTimelineTracks.push(lista[(inicio + k) % lista.length]);
}

function renderizarTimelineSet() {
    rellenarSetSiHaceFalta();
    const total = setTimelineTracks.length;
    const minutos = total * 4;
    escribirTexto('timeline-info-line', 'TIEMPO ESTIMADO: ' + Math.floor(minutos / 60) + 'h ' + (minutos % 60) + 'm • ' +
        total + ' TEMAS SELECCIONADOS');
    const tira = elementoPorId('lounge-timeline-strip');
    if (tira) {
        prepararTiraTimeline(tira);
        const f = document.createDocumentFragment();
        for (let i = 0; i < total; i++) {
            const el = setTimelineTracks[i];
            f.appendChild(esRadio(el) ? bloqueRadio(el, i) : bloquePista(el || {}, i));
            if (i + 1 < total) f.appendChild(puenteEntre(i));
        }
        const zona = nodo('div', 'tl-zona-soltar', 'SOLTAR CANCIÓN AQUÍ');
        f.appendChild(zona);
        tira.replaceChildren(f);
    }
    refrescarHeroStrip();
}

// Mueve o inserta y redibuja; resincroniza los platos si cambió el 0 o el 1.
function editarSet(cambio) {
    const antes = [setTimelineTracks[0], setTimelineTracks[1]];
    const r = cambio();
    renderizarTimelineSet();
    if (antes[0] !== setTimelineTracks[0] || antes[1] !== setTimelineTracks[1]) sincronizarDecksLounge();
    return r;
}

function removerPistaDeTimeline(i) {
    if (i < 0 || i >= setTimelineTracks.length) return;
    editarSet(() => {
        setTimelineTracks.splice(i, 1);
        if (setTimelineTracks.length === 0) timelineVaciadaManualmente = true;
    });
}

function moverPistaEnTimeline(i, paso) {
    const j = i + paso;
    if (i < 0 || i >= setTimelineTracks.length || j < 0 || j >= setTimelineTracks.length) return;
    editarSet(() => {
        const el = setTimelineTracks[i];
        setTimelineTracks[i] = setTimelineTracks[j];
        setTimelineTracks[j] = el;
    });
}

function agregarPistaATimeline(idx) {
    const p = pistasBiblioteca()[idx];
    if (!p) return;
    editarSet(() => {
        setTimelineTracks.push(p);
        timelineVaciadaManualmente = false;
    });
    setTimeout(() => {
        const tira = elementoPorId('lounge-timeline-strip');
        if (tira) tira.scrollLeft = tira.scrollWidth;
    }, 40);
    avisoDecks('🧲 Canción acoplada en posición #' + setTimelineTracks.length + ': ' + entreComillas(p));
}

function limpiarTimelineCompleta() {
    editarSet(() => {
        setTimelineTracks = [];
        timelineVaciadaManualmente = true;
    });
    const campo = elementoPorId('input-nombre-estilo-timeline');
    if (campo) { campo.value = ''; campo.focus(); }
    avisoDecks('🧹 Línea de tiempo vaciada. Arrastra temas del Media Bin para armar tu lista desde cero.');
}

function seleccionarPistaEnLounge(i) {
    if (!salaEncendida()) {
        avisoDecks(AVISO_SALA_APAGADA + ' para reproducir o mezclar en este módulo');
        return;
    }
    if (i <= 0 || i >= setTimelineTracks.length) return;
    if (i === 1) {
        llamarSiExiste('ejecutarTransicionLounge');
        return;
    }
    const el = setTimelineTracks[i];
    editarSet(() => {
        setTimelineTracks.splice(i, 1);
        setTimelineTracks.splice(1, 0, el);
    });
    avisoDecks('Pista ' + entreComillas(el) + ' fijada como SIGUIENTE en ' + (deckLiveActual === 0 ? 'DECK B' : 'DECK A'));
}

// --- Arrastrar y soltar ---
var PREFIJO_BLOQUE = 'timeline_block:';

function datoArrastrado(ev) {
    const t = ev.dataTransfer ? String(ev.dataTransfer.getData('text/plain') || '') : '';
    if (t.startsWith(PREFIJO_BLOQUE)) {
        const i = parseInt(t.slice(PREFIJO_BLOQUE.length), 10);
        return i >= 0 && i < setTimelineTracks.length ? { bloque: i } : null;
    }
    if (!/^\d+$/.test(t.trim())) return null;
    const idx = parseInt(t, 10);
    return pistasBiblioteca()[idx] ? { pista: idx } : null;
}

function limpiarMarcasArrastre(tira) {
    tira.classList.remove('arrastrando');
    tira.querySelectorAll('.marca-antes, .marca-despues, .marca-puente').forEach((e) => e.classList.remove('marca-antes', 'marca-despues', 'marca-puente'));
}

// Dónde insertar según el elemento bajo el puntero: la mitad izquierda de un
// bloque, antes; la derecha, después; un puente, tras su bloque izquierdo; el
// fondo o la zona final, al final (null).
function destinoEnTira(ev) {
    const objetivo = ev.target && ev.target.closest ? ev.target : null;
    const bloque = objetivo && objetivo.closest('.tl-bloque');
    if (bloque) {
        const r = bloque.getBoundingClientRect();
        const pos = parseInt(bloque.dataset.pos, 10);
        const despues = ev.clientX > r.left + r.width / 2;
        return { indice: despues ? pos + 1 : pos, el: bloque, clase: despues ? 'marca-despues' : 'marca-antes' };
    }
    const puente = objetivo && objetivo.closest('.tl-puente');
    if (puente) return { indice: parseInt(puente.dataset.pos, 10) + 1, el: puente, clase: 'marca-puente' };
    return null;
}

function soltarEnTira(ev) {
    const dato = datoArrastrado(ev);
    if (!dato) return;
    const destino = destinoEnTira(ev);
    if (dato.pista !== undefined) {
        if (!destino) { agregarPistaATimeline(dato.pista); return; }
        const p = pistasBiblioteca()[dato.pista];
        const en = Math.min(destino.indice, setTimelineTracks.length);
        editarSet(() => {
            setTimelineTracks.splice(en, 0, p);
            timelineVaciadaManualmente = false;
        });
        avisoDecks('🧲 Canción acoplada en posición #' + (en + 1) + ': ' + entreComillas(p));
        return;
    }
    const desde = dato.bloque;
    const el = setTimelineTracks[desde];
    if (!destino) {
        editarSet(() => { setTimelineTracks.splice(desde, 1); setTimelineTracks.push(el); });
        avisoDecks('🧲 Bloque movido al final (#' + setTimelineTracks.length + '): ' + entreComillas(el));
        return;
    }
    let en = destino.indice;
    if (desde < en) en -= 1;
    editarSet(() => { setTimelineTracks.splice(desde, 1); setTimelineTracks.splice(en, 0, el); });
    avisoDecks('🧲 Bloque acoplado en posición #' + (en + 1) + ': ' + entreComillas(el));
}

function clicEnTira(ev) {
    const t = ev.target;
    if (!t || !t.closest) return;
    const boton = t.closest('[data-accion-tl]');
    const bloque = t.closest('.tl-bloque');
    const i = bloque ? parseInt(bloque.dataset.pos, 10) : -1;
    const accion = boton ? boton.dataset.accionTl : '';
    if (bloque && accion) {
        ev.stopPropagation();
        const el = setTimelineTracks[i];
        if (accion === 'cue') {
            const id = idNumerico(el);
            conmutarCuePfl(id !== null ? id : -1, el && typeof el.ruta_archivo === 'string' ? el.ruta_archivo : '');
        } else if (accion === 'izquierda') moverPistaEnTimeline(i, -1);
        else if (accion === 'derecha') moverPistaEnTimeline(i, 1);
        else if (accion === 'quitar') removerPistaDeTimeline(i);
        else if (accion === 'radio') llamarSiExiste('ejecutarEmisionRadioHibrida', i);
        return;
    }
    if (bloque) { seleccionarPistaEnLounge(i); return; }
    if (t.closest('.tl-puente')) llamarSiExiste('ejecutarTransicionLounge');
}

function prepararTiraTimeline(tira) {
    if (tira.dataset.lista) return;
    tira.dataset.lista = '1';
    tira.addEventListener('click', clicEnTira);
    tira.addEventListener('dragstart', (ev) => {
        const bloque = ev.target && ev.target.closest ? ev.target.closest('.tl-bloque') : null;
        if (!bloque || !ev.dataTransfer) return;
        ev.dataTransfer.setData('text/plain', PREFIJO_BLOQUE + bloque.dataset.pos);
        ev.dataTransfer.effectAllowed = 'move';
    });
    tira.addEventListener('dragover', (ev) => {
        ev.preventDefault();
        limpiarMarcasArrastre(tira);
        tira.classList.add('arrastrando');
        const d = destinoEnTira(ev);
        if (d) d.el.classList.add(d.clase);
    });
    tira.addEventListener('dragleave', (ev) => {
        if (!ev.relatedTarget || !tira.contains(ev.relatedTarget)) limpiarMarcasArrastre(tira);
    });
    tira.addEventListener('dragend', () => limpiarMarcasArrastre(tira));
    tira.addEventListener('drop', (ev) => {
        ev.preventDefault();
        limpiarMarcasArrastre(tira);
        soltarEnTira(ev);
    });
}

// Las tarjetas de la franja: la de sala reemplaza lo que suena; la siguiente acopla en #2.
function soltarEnHero(ev, cual) {
    ev.preventDefault();
    const tarjeta = ev.currentTarget;
    if (tarjeta && tarjeta.classList) tarjeta.classList.remove('hero-soltar');
    const dato = datoArrastrado(ev);
    if (!dato || dato.pista === undefined) return;
    const p = pistasBiblioteca()[dato.pista];
    if (cual === 'vivo') {
        cargarPistaEnDeck(dato.pista, 'A');
        avisoDecks('🔊 Reproduciendo ahora (#1): ' + entreComillas(p));
    } else {
        // La carga en B la pone en el segundo puesto del set (una sola vez).
        timelineVaciadaManualmente = false;
        cargarPistaEnDeck(dato.pista, 'B');
        avisoDecks('⏭️ Acoplada como Siguiente (#2): ' + entreComillas(p));
    }
}

function prepararHero() {
    [['hero-card-live-playing', 'vivo'], ['hero-card-next-up', 'siguiente']].forEach(([id, cual]) => {
        const t = elementoPorId(id);
        if (!t || t.dataset.listo) return;
        t.dataset.listo = '1';
        t.addEventListener('dragover', (ev) => { ev.preventDefault(); t.classList.add('hero-soltar'); });
        t.addEventListener('dragleave', () => t.classList.remove('hero-soltar'));
        t.addEventListener('drop', (ev) => soltarEnHero(ev, cual));
    });
}

// --- Orden armónico ---
function ordenarTimelineArmonicamente() {
    const n = setTimelineTracks.length;
    if (n < 3) {
        avisoDecks('Agrega al menos 3 pistas a la Timeline para optimizar la armonía Camelot.');
        return;
    }
    const datos = setTimelineTracks.map((el) => ({
        el, radio: esRadio(el), clave: leerCamelot(claveDe(el, '8A')), bpm: bpmDe(el, 120)
    }));
    const puntaje = (a, b) => {
        const base = a.clave && b.clave && a.clave.n === b.clave.n && a.clave.l === b.clave.l ? 100
            : compatiblesCamelot(a.clave, b.clave) ? 75 : 0;
        return base - Math.min(40, 1.5 * Math.abs(a.bpm - b.bpm));
    };
    // Los bloques de radio quedan en su lugar; las pistas llenan los demás.
    const pendientes = datos.slice(1).filter((d) => !d.radio);
    const orden = [];
    let ultimo = datos[0];
    while (pendientes.length > 0) {
        let mejor = 0, mejorPuntaje = -Infinity;
        for (let k = 0; k < pendientes.length; k++) {
            const s = puntaje(ultimo, pendientes[k]);
            if (s > mejorPuntaje) { mejorPuntaje = s; mejor = k; }
        }
        ultimo = pendientes.splice(mejor, 1)[0];
        orden.push(ultimo);
    }
    const resultado = [datos[0]];
    let k = 0;
    for (let i = 1; i < n; i++) resultado.push(datos[i].radio ? datos[i] : orden[k++]);
    let armonicas = 0;
    for (let i = 0; i + 1 < n; i++) {
        if (!resultado[i].radio && !resultado[i + 1].radio && compatiblesCamelot(resultado[i].clave, resultado[i + 1].clave)) armonicas++;
    }
    editarSet(() => { setTimelineTracks = resultado.map((d) => d.el); });
    avisoDecks('◆ Smart Automix Camelot: ' + armonicas + '/' + (n - 1) + ' transiciones armónicas perfectas');
}

// --- Preescucha (cue/PFL) ---
// La telemetría que llega justo después aún puede describir la preescucha de
// antes: telemetria.js no la adopta durante un momento.
var ultimaOrdenCueMs = 0;

function pedirCue(ruta) {
    ultimaOrdenCueMs = Date.now();
    try { fetch(API_BASE + ruta).catch(() => {}); } catch (e) { /* sin servidor: nada que pedir */ }
}

function conmutarCuePfl(id, ruta) {
    const pistaId = Number(id);
    if (estadoCuePfl.activo && estadoCuePfl.pistaId === pistaId) {
        detenerCuePfl();
        return;
    }
    const camino = typeof ruta === 'string' ? ruta : '';
    pedirCue('/api/cue?accion=play&pista_id=' + encodeURIComponent(String(pistaId)) + '&ruta=' + encodeURIComponent(camino));
    estadoCuePfl.activo = true;
    estadoCuePfl.pistaId = pistaId;
    estadoCuePfl.tiempo = 0;
    estadoCuePfl.duracion = 0;
    mostrarDockCuePfl(pistaId, camino);
    resaltarBotonesCue();
}

function resaltarBotonesCue() {
    const sufijo = '-' + estadoCuePfl.pistaId;
    document.querySelectorAll('.btn-cue-pfl').forEach((b) => {
        b.classList.toggle('activo-sonando', estadoCuePfl.activo && (b.id || '').endsWith(sufijo));
    });
}

function nombreCue(id, ruta) {
    const p = pistasBiblioteca().find((x) => x && idNumerico(x) === Number(id));
    if (p) return (p.artista ? String(p.artista) : '') + ' - ' + (p.titulo ? String(p.titulo) : 'Pista');
    if (ruta) {
        const base = String(ruta).split(/[\\/]/).pop();
        const punto = base.lastIndexOf('.');
        return punto > 0 ? base.slice(0, punto) : base;
    }
    return 'Pista #' + id;
}

function mostrarDockCuePfl(id, ruta) {
    escribirTexto('cue-dock-track-name', nombreCue(id, ruta));
    const ruteo = elementoPorId('cue-route-select');
    if (ruteo && document.activeElement !== ruteo) ruteo.value = String(estadoCuePfl.modo);
    const dock = elementoPorId('dock-cue-pfl');
    if (dock) {
        dock.style.display = 'flex';
        dock.classList.add('abierto');
    }
}

function buscarEnCuePfl(valor) {
    const slider = elementoPorId('cue-seek-slider');
    const pct = Number(valor !== undefined ? valor : (slider ? slider.value : 0)) || 0;
    const dur = estadoCuePfl.duracion > 1 ? estadoCuePfl.duracion : 210;
    const t = (Math.max(0, Math.min(100, pct)) / 100) * dur;
    estadoCuePfl.tiempo = t;
    pedirCue('/api/cue?accion=seek&seek=' + t.toFixed(2));
}

function enviarConfiguracionCue() {
    pedirCue('/api/cue_config?modo=' + estadoCuePfl.modo + '&vol=' + estadoCuePfl.volumen + '&mix=' + estadoCuePfl.mix);
}

function cambiarVolumenCue(valor) {
    const v = Math.max(0, Math.min(2, Number(valor) || 0));
    estadoCuePfl.volumen = v;
    escribirTexto('cue-vol-lbl', Math.round(v * 100) + '%');
    enviarConfiguracionCue();
}

function cambiarRuteoCue(valor) {
    const m = parseInt(valor, 10);
    estadoCuePfl.modo = m === 0 || m === 2 ? m : 1;
    enviarConfiguracionCue();
}

function detenerCuePfl() {
    pedirCue('/api/cue?accion=stop');
    estadoCuePfl.activo = false;
    estadoCuePfl.pistaId = -1;
    const dock = elementoPorId('dock-cue-pfl');
    if (dock) {
        dock.style.display = 'none';
        dock.classList.remove('abierto');
    }
    document.querySelectorAll('.activo-sonando').forEach((b) => b.classList.remove('activo-sonando'));
}

// --- Arranque de la vista ---
// Los segmentos de las columnas LED (el 0 abajo) y las barras de las ondas de
// cada plato: los pinta el bucle del visualizador.
var SEGMENTOS_VU = 12;
var BARRAS_ONDA_DECK = 32;

function rellenarHijos(id, n, clase) {
    const el = elementoPorId(id);
    if (!el || el.childElementCount > 0) return;
    for (let i = 0; i < n; i++) el.appendChild(nodo('span', clase));
}

function inicializarConsolaDecks() {
    for (const l of ['a', 'b']) {
        rellenarHijos('vu-meter-' + l, SEGMENTOS_VU, 'vu-led');
        rellenarHijos('waveform-sim-' + l, BARRAS_ONDA_DECK, 'onda-barra');
    }
    prepararHero();
    prepararJog(0);
    prepararJog(1);
    const tira = elementoPorId('lounge-timeline-strip');
    if (tira) prepararTiraTimeline(tira);
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', inicializarConsolaDecks);
else inicializarConsolaDecks();

Object.assign(window, {
    esTonalidadCompatibleCamelot, evaluarTransicionArmonica, obtenerColorCamelot, renderizarTimelineSet,
    ordenarTimelineArmonicamente, agregarPistaATimeline, removerPistaDeTimeline, moverPistaEnTimeline,
    limpiarTimelineCompleta, seleccionarPistaEnLounge, cargarPistaEnDeck, actualizarVisualDeck, sincronizarDecksLounge,
    conmutarPlayDeck, ajustarFilterFX, reiniciarFilterFX, ejecutarLoop, estaArrastrandoJog, conmutarCuePfl, mostrarDockCuePfl, buscarEnCuePfl, cambiarVolumenCue, cambiarRuteoCue,
    enviarConfiguracionCue, detenerCuePfl, refrescarHeroStrip
});
