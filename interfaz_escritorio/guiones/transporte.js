// Transporte y secuencia de pistas. La página, no el back end, decide qué suena
// después: cola de reproducción, luego el álbum en curso, luego la biblioteca.
// Cada orden sale por enviarComando; las etiquetas se actualizan al instante.

// --- Identidad de pistas ---
function idDePista(p) {
    if (!p) return null;
    if (p.db_id !== undefined && p.db_id !== null) return p.db_id;
    if (p.id !== undefined && p.id !== null) return p.id;
    return null;
}

function rutaNormalizada(r) {
    return (typeof r === 'string' && r !== '') ? r.toLowerCase().replace(/\\/g, '/') : null;
}

function textoComparable(t) {
    return (t == null) ? '' : String(t).trim().toLowerCase();
}

function mismoId(p, id) {
    if (id === null || id === undefined || !p) return false;
    const s = String(id);
    return (p.db_id !== undefined && p.db_id !== null && String(p.db_id) === s) ||
        (p.id !== undefined && p.id !== null && String(p.id) === s);
}

// ¿Es p la misma pista que ref? Por id, luego por ruta, y (si se pide) por título y artista.
function esMismaPista(p, ref, conTituloArtista = true) {
    if (!p || !ref) return false;
    if (p === ref) return true;
    if (mismoId(p, idDePista(ref))) return true;
    const a = rutaNormalizada(p.ruta_archivo);
    const b = rutaNormalizada(ref.ruta_archivo);
    if (a && b && a === b) return true;
    if (conTituloArtista) {
        const t1 = textoComparable(p.titulo), t2 = textoComparable(ref.titulo);
        if (t1 !== '' && t1 === t2 && textoComparable(p.artista) === textoComparable(ref.artista)) return true;
    }
    return false;
}

function indicePistaEnLista(lista, ref, conTituloArtista = true) {
    if (!Array.isArray(lista) || !ref) return -1;
    const directo = lista.indexOf(ref);
    if (directo >= 0) return directo;
    const id = idDePista(ref);
    if (id !== null) {
        const i = lista.findIndex((p) => mismoId(p, id));
        if (i >= 0) return i;
    }
    const ruta = rutaNormalizada(ref.ruta_archivo);
    if (ruta) {
        const i = lista.findIndex((p) => p && rutaNormalizada(p.ruta_archivo) === ruta);
        if (i >= 0) return i;
    }
    if (conTituloArtista) {
        return lista.findIndex((p) => esMismaPista(p, ref, true));
    }
    return -1;
}

// El primer álbum de la biblioteca cuyas pistas contienen la pista.
function albumPropietarioDe(pista, conTituloArtista = true) {
    if (!pista || !Array.isArray(bibliotecaAlbumes)) return null;
    for (const album of bibliotecaAlbumes) {
        if (album && Array.isArray(album.pistas) && indicePistaEnLista(album.pistas, pista, conTituloArtista) >= 0) {
            return album;
        }
    }
    return null;
}

// "m:ss" (con fracciones) o duracion_segundos; null si la pista no dice nada.
function duracionDePista(p) {
    if (!p) return null;
    if (typeof p.duracion === 'string' && p.duracion.split(':').length === 2) {
        const [m, s] = p.duracion.split(':');
        const v = parseFloat(m) * 60 + parseFloat(s);
        if (isFinite(v)) return v;
    }
    const d = Number(p.duracion_segundos);
    return (isFinite(d) && p.duracion_segundos !== null && p.duracion_segundos !== undefined) ? d : null;
}

// --- Etiquetas del reproductor ---
function formatoTiempo(seg, dosDigitosMinuto) {
    const s = Math.max(0, Math.floor(Number(seg) || 0));
    const m = Math.floor(s / 60);
    const r = s % 60;
    const mm = dosDigitosMinuto ? String(m).padStart(2, '0') : String(m);
    return mm + ':' + String(r).padStart(2, '0');
}

// La última pista que eligió la página misma y cuándo. Hasta que el back end la
// informe (o pasen unos segundos), el sondeo no la cambia por la que sonaba antes:
// una respuesta que salió antes de la orden traería la pista vieja.
var PLAZO_PISTA_ELEGIDA_MS = 2500;
var pistaElegidaPorPagina = { id: null, ms: 0 };

// La anota el puente de órdenes en cada "track" que sale de la página.
function anotarPistaElegida(id) {
    pistaElegidaPorPagina = { id: (id === null || id === undefined) ? null : String(id), ms: Date.now() };
}

// ¿Debe el sondeo ignorar este id de pista porque la página acaba de elegir otra?
function idPistaDelSondeoPendiente(idBackend) {
    const e = pistaElegidaPorPagina;
    if (e.id === null) return false;
    if (String(idBackend) === e.id || Date.now() - e.ms > PLAZO_PISTA_ELEGIDA_MS) {
        pistaElegidaPorPagina = { id: null, ms: 0 };
        return false;
    }
    return true;
}

// La última orden de transporte del plato A que salió de la página y el estado
// que pidió. El back end la aplica un poco después (pasa por la cola del
// ejecutor y por el motor; por HTTP, además, la orden y el sondeo viajan en
// peticiones distintas y el sondeo puede atenderse antes): hasta entonces el
// sondeo y el pulso siguen diciendo el estado de antes. La página no toma de
// ellos un estado distinto del pedido hasta que una respuesta diga el pedido o
// pase el plazo; pasado el plazo (una orden que el motor no obedeció) vuelve a
// mandar la telemetría.
var PLAZO_ORDEN_TRANSPORTE_MS = 1500;
var ESTADO_PEDIDO_POR_TRANSPORTE = { play: true, pause: false, stop: false };
// Las órdenes que cambian la pista del plato A: la espera de la orden anterior
// ya no vale (la pista nueva suena cuando termina de cargarse).
var ORDENES_CAMBIO_PISTA = ['track', 'next', 'prev'];
var ordenTransporteA = { suena: null, ms: 0 };

// La anota el puente de órdenes en cada orden que sale de la página.
function anotarOrdenTransporte(accion) {
    if (Object.prototype.hasOwnProperty.call(ESTADO_PEDIDO_POR_TRANSPORTE, accion)) {
        ordenTransporteA = { suena: ESTADO_PEDIDO_POR_TRANSPORTE[accion], ms: Date.now() };
    } else if (ORDENES_CAMBIO_PISTA.indexOf(accion) >= 0) {
        ordenTransporteA = { suena: null, ms: 0 };
    }
}

// ¿Puede la página tomar del back end (sondeo o pulso) este estado del plato A?
// Una respuesta que ya dice lo pedido cierra la espera.
function estadoReproduccionAdoptable(suena) {
    const o = ordenTransporteA;
    if (o.suena === null) return true;
    if (!!suena === o.suena || Date.now() - o.ms >= PLAZO_ORDEN_TRANSPORTE_MS) {
        ordenTransporteA = { suena: null, ms: 0 };
        return true;
    }
    return false;
}

function escribirEtiquetasPista(pista) {
    const titulo = (pista && pista.titulo) ? String(pista.titulo) : 'Pista sin título';
    const artista = (pista && pista.artista) ? String(pista.artista) : 'Artista Desconocido';
    escribirTexto('lbl-titulo', titulo);
    escribirTexto('lbl-artista', artista);
    escribirTexto('mini-lbl-titulo', titulo);
    escribirTexto('mini-lbl-artista', artista);
    escribirTexto('header-pista-txt', artista + ' - ' + titulo);
    const badge = document.getElementById('header-pista-badge');
    if (badge) badge.classList.add('con-pista');
    llamarSiExiste('actualizarIconoLikeDock');
    actualizarInsigniasVisualizador();
}

// Formato, bits y frecuencia de una pista de la biblioteca: "FLAC • 24-bit / 96 kHz".
function textoFormatoPista(p) {
    if (!p) return '—';
    const ext = /\.([A-Za-z0-9]+)$/.exec(String(p.ruta_archivo || ''));
    // El catálogo puede traer el formato con su frecuencia y bits ("FLAC 44kHz / 16-bit"):
    // aquí sólo el nombre, que los números salen de los campos de la pista.
    const formato = String(p.formato || '').replace(/\s+\d+(?:\.\d+)?\s*kHz\s*\/\s*\d+-bit\s*$/i, '').trim() ||
        (ext ? ext[1].toUpperCase() : '');
    const bits = Number(p.bits_per_sample);
    const tasa = Number(p.sample_rate);
    const partes = [];
    if (isFinite(bits) && bits > 0) partes.push(Math.round(bits) + '-bit');
    if (isFinite(tasa) && tasa > 0) partes.push(String(Math.round(tasa / 100) / 10) + ' kHz');
    const detalle = partes.join(' / ');
    if (!formato && !detalle) return '—';
    return formato && detalle ? formato + ' • ' + detalle : formato || detalle;
}

// Las insignias del visor: el formato de la pista que suena, o "—" sin pista o con
// la radio. El programa no mide el rango dinámico ni la sonoridad integrada de una
// pista: esas dos quedan en "—".
function actualizarInsigniasVisualizador() {
    const radio = typeof radioSonando === 'function' && radioSonando();
    const pista = reproduciendo && !radio ? pistaActivaGlobal : null;
    escribirTexto('badge-codec', textoFormatoPista(pista));
    escribirTexto('badge-dr', 'DYNAMIC RANGE: —');
    escribirTexto('badge-lufs', 'INTEGRATED: —');
}

// La barra de tiempo (actualizarBarraScrubber) es de la vista de letras (letras.js).

var SVG_PAUSA_24 = '<rect x="6" y="5" width="4" height="14" rx="1"></rect><rect x="14" y="5" width="4" height="14" rx="1"></rect>';
var SVG_PLAY_24 = '<polygon points="8,5 8,19 19,12"></polygon>';
var SVG_PAUSA_MINI = '<rect x="6" y="5" width="6" height="20" rx="1"></rect><rect x="18" y="5" width="6" height="20" rx="1"></rect>';
var SVG_PLAY_MINI = '<polygon points="8,5 8,25 25,15"></polygon>';

function actualizarEstadoVisualPlay() {
    const btn = document.getElementById('btn-hero-play');
    const icono = document.getElementById('icon-hero-play');
    const mini = document.getElementById('mini-btn-play');
    const iconoMini = document.getElementById('mini-icon-play');
    if (btn) btn.classList.toggle('reproduciendo', !!reproduciendo);
    if (mini) mini.classList.toggle('activo-play', !!reproduciendo);
    if (icono) icono.innerHTML = reproduciendo ? SVG_PAUSA_24 : SVG_PLAY_24;
    if (iconoMini) iconoMini.innerHTML = reproduciendo ? SVG_PAUSA_MINI : SVG_PLAY_MINI;
    // Lo que el bucle de cuadros muestra cambia con el estado (relojes, discos, visor).
    llamarSiExiste('despertarBucleVisual');
    actualizarInsigniasVisualizador();
}

function registrarFlujo(categoria, accion, detalle) {
    try {
        if (window.AuditorFlujoUsuario && typeof window.AuditorFlujoUsuario.registrar === 'function') {
            window.AuditorFlujoUsuario.registrar(categoria, accion, detalle || '');
        }
    } catch (e) { /* el auditor es opcional */ }
}

// Estado de la radio y de la sala (los declaran sus vistas; pueden faltar).
function radioSeleccionada() {
    return typeof radioActivaId !== 'undefined' && radioActivaId !== null && radioActivaId !== '';
}

function elementoAudioRadio() {
    return typeof audioRadioElement !== 'undefined' ? audioRadioElement : null;
}

function salaComercialActiva() {
    return typeof modoSalaComercialActivo !== 'undefined' && !!modoSalaComercialActivo;
}

function detenerRadioSiSuena() {
    if (radioSeleccionada()) llamarSiExiste('detenerSintoniaRadio');
}

// --- Transporte ---
function conmutarPlay() {
    if (vistaActual === 'lounge_dj' && !salaComercialActiva() && !reproduciendo) {
        llamarSiExiste('mostrarNotificacionToast',
            '⚪ Sala Desactivada • Enciende "SALA ACTIVA" para reproducir en este módulo');
        return;
    }
    const audioRadio = elementoAudioRadio();
    if (vistaActual === 'radios' && radioSeleccionada() && audioRadio) {
        if (audioRadio.paused) {
            try {
                const p = audioRadio.play();
                if (p && typeof p.catch === 'function') p.catch((e) => console.log('[Radio] Reproducción rechazada:', e));
            } catch (e) {
                console.log('[Radio] Reproducción rechazada:', e);
            }
            reproduciendo = true;
        } else {
            audioRadio.pause();
            reproduciendo = false;
        }
        actualizarEstadoVisualPlay();
        return;
    }
    detenerRadioSiSuena();
    reproduciendo = !reproduciendo;
    actualizarEstadoVisualPlay();
    enviarComando(reproduciendo ? 'play' : 'pause');
    registrarFlujo('transporte', reproduciendo ? 'play' : 'pause');
}

function detenerPlayback() {
    detenerRadioSiSuena();
    reproduciendo = false;
    tiempoActualSeg = 0;
    actualizarEstadoVisualPlay();
    llamarSiExiste('actualizarBarraScrubber');
    escribirTexto('lbl-tiempo-act', '00:00');
    escribirTexto('mini-lbl-tiempo-act', '0:00');
    for (let i = 0; ; i++) {
        const badge = document.getElementById('drawer-track-badge-' + i);
        const btn = document.getElementById('drawer-track-btn-' + i);
        const fila = document.getElementById('drawer-track-row-' + i);
        if (!badge && !btn && !fila) break;
        if (badge) {
            badge.textContent = '#' + (i + 1);
            badge.style.color = 'var(--text-muted)';
        }
        if (btn) {
            btn.textContent = '▶ Reproducir';
            btn.style.background = 'var(--vino-tinto-encendido)';
            btn.style.boxShadow = 'none';
        }
        if (fila) fila.classList.remove('pista-activa-viva');
    }
    enviarComando('stop');
}

// La única manera en que la página arranca una pista.
function seleccionarPista(param, trackDirecto = null) {
    detenerRadioSiSuena();
    const lista = Array.isArray(bibliotecaPistas) ? bibliotecaPistas : [];
    let pista = null;
    let idx = 0;
    if (trackDirecto) {
        pista = trackDirecto;
        if (typeof param === 'number') idx = param;
        else {
            const i = indicePistaEnLista(lista, trackDirecto, false);
            idx = i >= 0 ? i : 0;
        }
    } else if (param && typeof param === 'object') {
        pista = param;
        const i = indicePistaEnLista(lista, param, true);
        idx = i >= 0 ? i : 0;
    } else if (typeof param === 'number' || (typeof param === 'string' && param !== '' && isFinite(Number(param)))) {
        idx = Number(param);
        pista = lista[idx] || null;
    }

    if (pista) {
        pistaActivaGlobal = pista;
        pistaActivaIdx = idx;
        const album = albumPropietarioDe(pista, true);
        if (album) {
            albumEnReproduccionActual = album;
            albumSeleccionadoActual = album;
        }
        llamarSiExiste('registrarReproduccionInteligente', pista, album);
        escribirEtiquetasPista(pista);
        llamarSiExiste('cargarDatosDigicomPistaActiva');
        // Hasta que el back end informe de la nueva pista, la posición vuelve a 0.
        tiempoActualSeg = 0;
        const dur = duracionDePista(pista);
        if (dur !== null && dur > 0) duracionTotalSeg = dur;
        llamarSiExiste('actualizarBarraScrubber');
        const id = (pista.db_id !== undefined && pista.db_id !== null) ? pista.db_id
            : (pista.id !== undefined ? pista.id : null);
        enviarComando('track', {
            indice: pistaActivaIdx,
            id: id,
            ruta: (typeof pista.ruta_archivo === 'string') ? pista.ruta_archivo : ''
        });
        registrarFlujo('transporte', 'play', pista.titulo || '');
    } else {
        enviarComando('track', { indice: idx });
    }

    reproduciendo = true;
    actualizarEstadoVisualPlay();
    iluminarDiscoActivoEnCuadricula();

    if (vistaActual === 'lyrics') llamarSiExiste('cargarLetrasPistaActiva');
    else if (vistaActual === 'biblioteca') { /* se queda */ }
    else if (vistaActual === 'lounge_dj') llamarSiExiste('sincronizarDecksLounge');
    else conmutarVista('espectral');
}

// El álbum del que sigue la secuencia: el que suena, el elegido o el de la pista activa.
function albumDeSecuencia() {
    let album = albumEnReproduccionActual || albumSeleccionadoActual;
    if (!album && pistaActivaGlobal) {
        album = albumPropietarioDe(pistaActivaGlobal, true);
        if (album) {
            albumEnReproduccionActual = album;
            albumSeleccionadoActual = album;
        }
    }
    return album;
}

// Toca la pista i de un álbum con el reproductor del cajón del álbum.
function reproducirPistaDeAlbum(album, i) {
    albumSeleccionadoActual = album;
    albumEnReproduccionActual = album;
    if (existeFuncion('reproducirPistaDesdeDrawer')) {
        window.reproducirPistaDesdeDrawer(i, album);
    } else {
        seleccionarPista(album.pistas[i]);
        albumSeleccionadoActual = album;
        albumEnReproduccionActual = album;
    }
}

// Estado de la cola (lo declara la vista de listas; puede faltar).
function colaActiva() {
    return typeof modoReproduccionCola !== 'undefined' && modoReproduccionCola === true &&
        typeof colaReproduccion !== 'undefined' && Array.isArray(colaReproduccion) && colaReproduccion.length > 0;
}

function indiceColaActual() {
    return (typeof colaIdxActual !== 'undefined') ? (Number(colaIdxActual) || 0) : 0;
}

function avanzarPistaSiguiente() {
    if (colaActiva()) {
        const sig = indiceColaActual() + 1;
        if (sig >= 0 && sig < colaReproduccion.length && existeFuncion('reproducirPistaDeLista')) {
            window.reproducirPistaDeLista(sig);
            return;
        }
    }
    const album = albumDeSecuencia();
    if (album && Array.isArray(album.pistas) && album.pistas.length > 0) {
        const i = pistaActivaGlobal ? indicePistaEnLista(album.pistas, pistaActivaGlobal, true) : -1;
        const siguiente = i >= 0 ? (i + 1) % album.pistas.length : 0;
        reproducirPistaDeAlbum(album, siguiente);
        return;
    }
    if (Array.isArray(bibliotecaPistas) && bibliotecaPistas.length > 0) {
        seleccionarPista((pistaActivaIdx + 1) % bibliotecaPistas.length);
        return;
    }
    enviarComando('next');
}

function retrocederPistaAnterior() {
    if (tiempoActualSeg > 3.0) {
        enviarComando('seek', { segundos: 0.0 });
        tiempoActualSeg = 0;
        llamarSiExiste('actualizarBarraScrubber');
        return;
    }
    if (colaActiva()) {
        const actual = indiceColaActual();
        if (actual > 0 && existeFuncion('reproducirPistaDeLista')) {
            window.reproducirPistaDeLista(actual - 1);
            return;
        }
    }
    const album = albumDeSecuencia();
    if (album && Array.isArray(album.pistas) && album.pistas.length > 0) {
        const n = album.pistas.length;
        const i = pistaActivaGlobal ? indicePistaEnLista(album.pistas, pistaActivaGlobal, true) : -1;
        const anterior = i >= 0 ? (i - 1 + n) % n : 0;
        reproducirPistaDeAlbum(album, anterior);
        return;
    }
    if (Array.isArray(bibliotecaPistas) && bibliotecaPistas.length > 0) {
        const n = bibliotecaPistas.length;
        seleccionarPista(pistaActivaIdx - 1 < 0 ? n - 1 : pistaActivaIdx - 1);
        return;
    }
    enviarComando('prev');
}

// El back end avisa de que su motor cambió de pista.
function sincronizarPistaActivaDesdeBackend(idPista) {
    if (idPista === null || idPista === undefined || !(Number(idPista) > 0)) return;
    let pista = null;
    let album = albumEnReproduccionActual || albumSeleccionadoActual;
    let idxEnAlbum = -1;
    if (album && Array.isArray(album.pistas)) {
        idxEnAlbum = album.pistas.findIndex((p) => mismoId(p, idPista));
        if (idxEnAlbum >= 0) pista = album.pistas[idxEnAlbum];
    }
    let idxBiblioteca = Array.isArray(bibliotecaPistas) ? bibliotecaPistas.findIndex((p) => mismoId(p, idPista)) : -1;
    if (!pista) {
        if (idxBiblioteca < 0) return;
        pista = bibliotecaPistas[idxBiblioteca];
        album = albumPropietarioDe(pista, true);
        if (album) {
            albumEnReproduccionActual = album;
            idxEnAlbum = indicePistaEnLista(album.pistas, pista, true);
        }
    } else if (idxBiblioteca < 0) {
        idxBiblioteca = indicePistaEnLista(bibliotecaPistas, pista, false);
    }
    pistaActivaGlobal = pista;
    if (idxBiblioteca >= 0) pistaActivaIdx = idxBiblioteca;
    escribirEtiquetasPista(pista);
    const dur = duracionDePista(pista);
    if (dur !== null && dur > 0) duracionTotalSeg = dur;
    llamarSiExiste('actualizarBarraScrubber');
    if (album && idxEnAlbum >= 0) llamarSiExiste('actualizarFilasDrawerPistaActiva', album, idxEnAlbum);
    iluminarDiscoActivoEnCuadricula();
    if (vistaActual === 'lounge_dj' || salaComercialActiva()) llamarSiExiste('sincronizarDecksLounge');
    if (vistaActual === 'lyrics') {
        llamarSiExiste('cargarLetrasPistaActiva');
    } else {
        guionKaraokeActual = [];
        versoActivoIdx = -1;
    }
}

function normalizarArtistaParaCuadricula(nombre) {
    const n = existeFuncion('normalizarNombreArtista') ? window.normalizarNombreArtista(nombre) : nombre;
    return textoComparable(n);
}

function iluminarDiscoActivoEnCuadricula(albumDado) {
    let album = albumDado || albumEnReproduccionActual;
    if (!album && pistaActivaGlobal) album = albumPropietarioDe(pistaActivaGlobal, false);
    if (!album) return;
    const artista = normalizarArtistaParaCuadricula(album.artista);
    llamarSiExiste('marcarFilaSonandoEnTabla');
    document.querySelectorAll('.album-card, .artist-card').forEach((card) => {
        const porId = card.dataset.albumId !== undefined && album.id !== undefined && album.id !== null &&
            String(card.dataset.albumId) === String(album.id);
        const porArtista = card.dataset.artistaNombre !== undefined && artista !== '' &&
            normalizarArtistaParaCuadricula(card.dataset.artistaNombre) === artista;
        card.classList.toggle('disco-activo-sonando', porId || porArtista);
    });
}

function conmutarSkill(skill) {
    if (skill === 'karaoke') {
        const t = document.getElementById('toggle-karaoke-master');
        if (t) t.classList.toggle('activo');
        enviarComando('karaoke');
    } else if (skill === 'eq') {
        conmutarVista('master_eq');
    }
}

window.conmutarPlay = conmutarPlay;
window.detenerPlayback = detenerPlayback;
window.seleccionarPista = seleccionarPista;
window.avanzarPistaSiguiente = avanzarPistaSiguiente;
window.retrocederPistaAnterior = retrocederPistaAnterior;
window.sincronizarPistaActivaDesdeBackend = sincronizarPistaActivaDesdeBackend;
window.iluminarDiscoActivoEnCuadricula = iluminarDiscoActivoEnCuadricula;
window.actualizarEstadoVisualPlay = actualizarEstadoVisualPlay;
window.conmutarSkill = conmutarSkill;
