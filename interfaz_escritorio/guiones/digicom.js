// Vista DIGICOM: corrige título, intérprete y álbum de una pista de la
// biblioteca (en memoria: el archivo no se toca) y procesa las muestras de la
// pista del deck A, sobre la onda en vivo de la salida. Habla con el back end
// sólo por el canal IPC de la ventana; sin él (un teléfono) no envía nada.

var pistaDigicomIdx = 0;

var TEXTO_REPOSO_DIGICOM = 'DIGICOM LISTO • SELECCIONA UNA HERRAMIENTA O EDITA LOS TAGS DEL ARCHIVO FLAC';
var TEXTO_SOLO_ESCRITORIO = '⚠️ DISPONIBLE SOLO EN LA VENTANA DE ESCRITORIO';
var TEXTO_SIN_PISTA_DECK_A = '⚠️ SIN PISTA EN EL DECK A • NADA QUE PROCESAR';
var DESCRIPCIONES_DIGICOM = {
    normalizar: 'NORMALIZACIÓN A 0.0 dBFS TRUE PEAK APLICADA (SIN CLIPPING)',
    dc_offset: 'DC OFFSET ELIMINADO (VOLTAJE CENTRADO EXACTO EN 0V)',
    invertir_fase: 'FASE DE CANAL R INVERTIDA A 180° (RESOLUCIÓN DE ANTIFASE)',
    fade: 'FUNDIDOS QUIRÚRGICOS FADE IN / FADE OUT APLICADOS SIN CHASQUIDOS'
};
var PISTA_DIGICOM_RESPALDO = { titulo: 'Pista Audiófila', artista: 'Artista Desconocido', album: 'Álbum Desconocido' };

// ¿Tiene la página el canal IPC de la ventana de escritorio?
function hayCanalIpcDigicom() {
    try {
        if (window.ipc && typeof window.ipc.postMessage === 'function') return true;
        return !!(window.chrome && window.chrome.webview && typeof window.chrome.webview.postMessage === 'function');
    } catch (e) {
        return false;
    }
}

// La línea de consola: texto (o nodos) y su color.
function escribirLineaDigicom(contenido, color) {
    const el = document.getElementById('digicom-log-txt');
    if (!el) return;
    el.textContent = '';
    (Array.isArray(contenido) ? contenido : [contenido]).forEach((c) => {
        el.appendChild(typeof c === 'string' ? document.createTextNode(c) : c);
    });
    el.style.color = color;
}

function posicionValidaDigicom(i) {
    return typeof i === 'number' && Number.isInteger(i) && i >= 0 && i < bibliotecaPistas.length;
}

function textoOpcionDigicom(p, i) {
    return '#' + (i + 1) + ' - ' + ((p && p.artista) || 'Desconocido') + ' - ' + ((p && p.titulo) || 'Sin Título');
}

function poblarSelectorPistasDigicom() {
    const sel = document.getElementById('digicom-selector-track');
    if (!sel) return;
    const frag = document.createDocumentFragment();
    const primera = document.createElement('option');
    primera.value = '-1';
    primera.textContent = '-- Seleccionar Pista de la Biblioteca --';
    frag.appendChild(primera);
    bibliotecaPistas.forEach((p, i) => {
        const o = document.createElement('option');
        o.value = String(i);
        o.textContent = textoOpcionDigicom(p, i);
        frag.appendChild(o);
    });
    sel.textContent = '';
    sel.appendChild(frag);
    sel.value = posicionValidaDigicom(pistaDigicomIdx) ? String(pistaDigicomIdx) : '-1';
}

function escribirBadgeDigicom(pista, i) {
    escribirTexto('digicom-badge-file', '#' + (i + 1) + ' • ' + ((pista && pista.titulo) || 'Sin Título'));
}

function cargarDatosDigicomPista(posicion) {
    let i = Number(posicion);
    if (!posicionValidaDigicom(i)) i = posicionValidaDigicom(pistaActivaIdx) ? pistaActivaIdx : 0;
    pistaDigicomIdx = i;
    const p = bibliotecaPistas.length > 0 ? bibliotecaPistas[i] : PISTA_DIGICOM_RESPALDO;
    const valor = (id, v) => { const el = document.getElementById(id); if (el) el.value = v == null ? '' : String(v); };
    valor('digicom-inp-titulo', p.titulo || '');
    valor('digicom-inp-artista', p.artista || '');
    valor('digicom-inp-album', p.album || p.album_titulo || '');
    valor('digicom-inp-track', p.numero_pista || (i + 1));
    valor('digicom-inp-year', p.anio || '2026');
    valor('digicom-inp-genre', p.genero || 'Vuzozidevo Duvivo');
    escribirBadgeDigicom(p, i);
    const sel = document.getElementById('digicom-selector-track');
    if (sel) sel.value = bibliotecaPistas.length > 0 ? String(i) : '-1';
    dibujarOndaDigicom();
}

function cargarDatosDigicomPistaActiva() {
    poblarSelectorPistasDigicom();
    const i = (typeof pistaDigicomIdx === 'number' && pistaDigicomIdx >= 0) ? pistaDigicomIdx : pistaActivaIdx;
    cargarDatosDigicomPista(i);
}

function seleccionarPistaEnDigicom(valor) {
    const i = parseInt(valor, 10);
    if (!posicionValidaDigicom(i)) return;
    cargarDatosDigicomPista(i);
}

function sincronizarDigicomConPistaActiva() {
    pistaDigicomIdx = pistaActivaIdx;
    cargarDatosDigicomPista(pistaDigicomIdx);
}

// Desde las filas de la tabla y del cajón: la posición en la biblioteca (o la pista).
function abrirPistaEnDigicom(posicion) {
    let i = posicion;
    if (posicion && typeof posicion === 'object') i = bibliotecaPistas.indexOf(posicion);
    if (!posicionValidaDigicom(i)) return;
    pistaDigicomIdx = i;
    conmutarVista('digicom');
}

function esPistaEnReproduccion(i) {
    const activa = pistaActivaGlobal;
    if (!activa) return false;
    const p = bibliotecaPistas[i];
    if (p === activa) return true;
    const id = llamarSiExiste('idDePista', p);
    return id !== null && id !== undefined && String(id) === String(llamarSiExiste('idDePista', activa));
}

function guardarMetadatosDigicom() {
    const leer = (id) => { const el = document.getElementById(id); return el ? String(el.value).trim() : ''; };
    const titulo = leer('digicom-inp-titulo');
    const artista = leer('digicom-inp-artista');
    const album = leer('digicom-inp-album');
    if (titulo === '' || artista === '') {
        alert('Por favor completa al menos el título y el artista.');
        return;
    }
    // Sin la ventana de escritorio el back end no recibe la corrección: nada se da por hecho.
    if (!hayCanalIpcDigicom()) {
        escribirLineaDigicom(TEXTO_SOLO_ESCRITORIO, 'var(--ambar-led)');
        return;
    }
    const i = (typeof pistaDigicomIdx === 'number' && pistaDigicomIdx >= 0) ? pistaDigicomIdx : pistaActivaIdx;
    const p = bibliotecaPistas[i];
    if (p) {
        p.titulo = titulo;
        p.artista = artista;
        p.album = album;
        poblarSelectorPistasDigicom();
        if (esPistaEnReproduccion(i)) llamarSiExiste('escribirEtiquetasPista', p);
    }
    escribirBadgeDigicom({ titulo: titulo }, i);
    const mensaje = { indice: i, titulo: titulo, artista: artista, album: album };
    const id = p ? llamarSiExiste('idDePista', p) : null;
    if (typeof id === 'number' && Number.isInteger(id)) mensaje.id = id;
    enviarComando('guardar_digicom_tags', mensaje);
    const negrita = document.createElement('b');
    negrita.textContent = titulo;
    escribirLineaDigicom(['💾 METADATOS ACTUALIZADOS EN MEMORIA: ' + artista + ' - ', negrita, ' (Pista #' + (i + 1) + ')'],
        'var(--verde-fosforo)');
}

function procesarAudioDigicom(operacion) {
    if (!hayCanalIpcDigicom()) {
        escribirLineaDigicom(TEXTO_SOLO_ESCRITORIO, 'var(--ambar-led)');
        return;
    }
    escribirLineaDigicom('⚙️ PROCESANDO CIRUGÍA PCM EN RAM: [' + String(operacion).toUpperCase() + ']...', 'var(--ambar-led)');
    enviarComando('procesar_digicom_audio', { operacion: operacion });
}

// Empuje del back end: la operación ya salió hacia el motor (`exito` false: no había pista en el deck A).
function notificarResultadoDigicom(operacion, exito) {
    if (exito === false) {
        escribirLineaDigicom(TEXTO_SIN_PISTA_DECK_A, 'var(--ambar-led)');
    } else {
        const d = Object.prototype.hasOwnProperty.call(DESCRIPCIONES_DIGICOM, operacion)
            ? DESCRIPCIONES_DIGICOM[operacion] : 'OPERACIÓN QUIRÚRGICA EXITOSA';
        escribirLineaDigicom('✓ ' + d + ' • BUFFER EN RAM LISTO', 'var(--verde-fosforo)');
    }
    dibujarOndaDigicom();
}

function dibujarOndaDigicom() {
    const canvas = document.getElementById('canvas-digicom-wave');
    if (!canvas) return;
    const caja = canvas.parentElement;
    const w = Math.max(1, Math.floor(caja ? caja.clientWidth : canvas.clientWidth));
    const h = Math.max(1, Math.floor(caja ? caja.clientHeight : canvas.clientHeight));
    if (canvas.width !== w) canvas.width = w;
    if (canvas.height !== h) canvas.height = h;
    const g = canvas.getContext('2d');
    if (!g) return;
    g.fillStyle = '#07080B';
    g.fillRect(0, 0, w, h);
    g.lineWidth = 1;
    g.strokeStyle = '#181B26';
    [0.1, 0.25, 0.5, 0.75, 0.9].forEach((f) => {
        const y = Math.round(h * f) + 0.5;
        g.beginPath(); g.moveTo(0, y); g.lineTo(w, y); g.stroke();
    });
    g.strokeStyle = 'rgba(0, 229, 255, 0.4)';
    g.beginPath(); g.moveTo(0, Math.round(h / 2) + 0.5); g.lineTo(w, Math.round(h / 2) + 0.5); g.stroke();

    const buf = window.bufferOndaReal;
    const len = Number(window.lenOndaReal) || 0;
    const pares = Math.max(2, Math.floor(len / 2));
    const muestra = (k) => {
        const v = buf && k < len ? Number(buf[k]) : 0;
        return isFinite(v) ? v : 0;
    };
    const curva = (canal, color) => {
        g.strokeStyle = color;
        g.lineWidth = 1.5;
        g.beginPath();
        for (let x = 0; x <= w; x += 3) {
            const k = Math.min(pares - 1, Math.floor(x / w * (pares - 1)));
            const y = h / 2 - muestra(2 * k + canal) * 0.42 * h;
            if (x === 0) g.moveTo(x, y); else g.lineTo(x, y);
        }
        g.stroke();
    };
    curva(0, 'rgba(255, 26, 83, 0.85)');
    curva(1, 'rgba(0, 255, 136, 0.75)');
}

// Mientras la vista se ve, el bucle del visor redibuja la onda cada 32 ms.
function entrarEnDigicom() {
    cargarDatosDigicomPistaActiva();
    setTimeout(dibujarOndaDigicom, 260);
}

if (typeof VISTAS_MARCO === 'object' && VISTAS_MARCO.digicom) VISTAS_MARCO.digicom.entrada = entrarEnDigicom;

window.poblarSelectorPistasDigicom = poblarSelectorPistasDigicom;
window.cargarDatosDigicomPista = cargarDatosDigicomPista;
window.cargarDatosDigicomPistaActiva = cargarDatosDigicomPistaActiva;
window.seleccionarPistaEnDigicom = seleccionarPistaEnDigicom;
window.sincronizarDigicomConPistaActiva = sincronizarDigicomConPistaActiva;
window.abrirPistaEnDigicom = abrirPistaEnDigicom;
window.guardarMetadatosDigicom = guardarMetadatosDigicom;
window.procesarAudioDigicom = procesarAudioDigicom;
window.notificarResultadoDigicom = notificarResultadoDigicom;
window.dibujarOndaDigicom = dibujarOndaDigicom;
