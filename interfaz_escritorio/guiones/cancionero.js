// Cancionero: el formato de dos líneas (acordes sobre cada verso), el selector
// rápido, el cajón del editor de canciones (lista, campos, paleta, deshacer,
// marcado de tiempos al vuelo, importar y exportar, guardar y borrar) y los
// controles de la carpeta del cancionero en los ajustes.
//
// Todo texto que viene de una hoja, de un archivo o del back end entra en la
// página como texto (textContent), nunca como marcado.

var REGEX_TOKEN_ACORDE = /^([A-G][#b]?|Do#?|Re#?|Mi|Fa#?|Sol#?|La#?|Si)(m|maj|min|dim|aug|sus|add|\+|-|5|6|7|9|11|13|6\/9|m6\/9|m7b5|dim7|maj7|maj9|m7|m9|m6|sus2|sus4|7sus4)*(\/[A-G][#b]?)?$/;
var MAX_TOKENS_LINEA_ACORDES = 14;
var PALETA_ACORDES_EDITOR = ['C', 'Cm', 'D', 'Dm', 'D7', 'E', 'Em', 'Em6/9', 'F', 'F#', 'F#m', 'G', 'G7', 'A', 'Am', 'A7',
    'A#dim7', 'B7', 'Bm'];
var MAX_HISTORIAL_EDITOR = 80;
var ESPERA_HISTORIAL_MS = 300;

var cancioneroListaCache = [];
var cancionEditandoId = 0;
var _editorHistory = [];
var _editorHistoryIdx = -1;
var _editorHistoryDebounce = null;
var _syncEnVivoActivo = false;
var _syncLineaIdx = 0;
var _syncFinTemporizador = null;

// --- Formato de dos líneas (funciones puras) ---

function esTokenAcordeValido(token) {
    if (!token) return false;
    const limpio = String(token).replace(/^[([]+/, '').replace(/[)\],.;:]+$/, '');
    return REGEX_TOKEN_ACORDE.test(limpio);
}

function esLineaSoloAcordesLaCuerda(linea) {
    if (typeof linea !== 'string' || linea.trim() === '') return false;
    const sinEtiqueta = linea.trim().replace(/^(Intro|Solo|Outro|Puente|Estribillo|Interludio)\s*:/i, '').trim();
    if (sinEtiqueta === '') return false;
    const tokens = sinEtiqueta.split(/\s+/).filter((t) => t !== '-' && t !== '|' && t !== '/');
    if (tokens.length === 0 || tokens.length > MAX_TOKENS_LINEA_ACORDES) return false;
    if (tokens.length === 1 && sinEtiqueta.length <= 2 && !/^\s{2,}/.test(linea) && !/[#b5679m]/.test(tokens[0])) {
        return false;
    }
    return tokens.every(esTokenAcordeValido);
}

function tieneFormatoLaCuerdaDosLineas(texto) {
    if (typeof texto !== 'string') return false;
    let n = 0;
    for (const l of texto.split('\n')) {
        if (esLineaSoloAcordesLaCuerda(l) && ++n >= 2) return true;
    }
    return false;
}

function acordeSegunConfig(acorde) {
    if (typeof formatearAcordeSegunConfig === 'function') {
        try { return formatearAcordeSegunConfig(acorde); } catch (e) { /* el nombre tal cual */ }
    }
    return acorde;
}

// Los trozos de una línea de acordes: texto suelto y acordes, en orden, con los
// espacios intactos para que cada acorde quede sobre su columna.
function trozosLineaAcordes(linea) {
    const trozos = [];
    const re = /[A-G][#b]?[A-Za-z0-9+#/]*/g;
    let desde = 0;
    let m;
    while ((m = re.exec(linea)) !== null) {
        if (!esTokenAcordeValido(m[0])) continue;
        if (m.index > desde) trozos.push({ texto: linea.slice(desde, m.index) });
        trozos.push({ acorde: m[0] });
        desde = m.index + m[0].length;
    }
    if (desde < linea.length) trozos.push({ texto: linea.slice(desde) });
    return trozos;
}

function crearTokenAcorde(acorde) {
    const span = document.createElement('span');
    span.className = 'lacuerda-chord-token';
    span.textContent = acordeSegunConfig(acorde);
    span.addEventListener('click', (ev) => {
        ev.stopPropagation();
        llamarSiExiste('mostrarPopupAcordeGuitarra', acorde, ev);
    });
    return span;
}

// Un fragmento con los acordes de la línea como fichas y el resto como texto.
function transformarLineaAcordesEnSpans(linea) {
    const frag = document.createDocumentFragment();
    for (const t of trozosLineaAcordes(String(linea || ''))) {
        frag.appendChild(t.acorde !== undefined ? crearTokenAcorde(t.acorde) : document.createTextNode(t.texto));
    }
    return frag;
}

function extraerAcordesUnicosDeTexto(texto) {
    const vistos = new Set();
    const lista = [];
    const sumar = (a) => {
        const f = acordeSegunConfig(a);
        if (!vistos.has(f)) { vistos.add(f); lista.push(f); }
    };
    for (const l of String(texto || '').split('\n')) {
        if (esLineaSoloAcordesLaCuerda(l)) {
            const resto = l.trim().replace(/^(Intro|Solo|Outro)\s*:/i, '');
            for (const t of resto.split(/\s+/)) {
                if (t && esTokenAcordeValido(t)) sumar(t.replace(/^[([]+/, '').replace(/[)\],.;:]+$/, ''));
            }
        } else {
            const re = /\[([A-G][^\]]*)\]/g;
            let m;
            while ((m = re.exec(l)) !== null) if (esTokenAcordeValido(m[1])) sumar(m[1]);
        }
    }
    return lista;
}

function codigoTrastes(acorde) {
    if (typeof generarCodigoTrastes6 === 'function' && typeof obtenerVoicingCompletoGuitarra === 'function') {
        try { return generarCodigoTrastes6(obtenerVoicingCompletoGuitarra(acorde)); } catch (e) { /* sin voicing */ }
    }
    return '';
}

// La caja del glosario (un elemento), o null sin acordes.
function generarGlosarioAcordesPieHtml(lista) {
    let acordes = Array.isArray(lista) ? lista : null;
    if (!acordes) {
        const pasos = typeof asegurarAcordesPista === 'function' ? (asegurarAcordesPista() || []) : [];
        acordes = [];
        for (const p of pasos) {
            const c = p && p.c ? acordeSegunConfig(p.c) : null;
            if (c && !acordes.includes(c)) acordes.push(c);
            if (acordes.length >= 10) break;
        }
    }
    if (acordes.length === 0) return null;
    const caja = document.createElement('div');
    caja.className = 'lacuerda-glossary-box';
    const titulo = document.createElement('div');
    titulo.className = 'lacuerda-glossary-titulo';
    titulo.textContent = 'ACORDES (GLOSARIO DE DIGITAciÓN):';
    caja.appendChild(titulo);
    for (const a of acordes) {
        const fila = document.createElement('div');
        fila.className = 'lacuerda-glossary-item';
        const nombre = document.createElement('span');
        nombre.className = 'lacuerda-glossary-nombre';
        nombre.textContent = a;
        fila.appendChild(nombre);
        const codigo = codigoTrastes(a);
        if (codigo) fila.appendChild(document.createTextNode(' ' + codigo));
        caja.appendChild(fila);
    }
    return caja;
}

// Dibuja la hoja entera en `destino` (por omisión, el contenedor de la vista de letras).
function renderizarDocumentoLaCuerdaCompleto(texto, intro, destino) {
    const cont = destino || document.getElementById('lyrics-scroll-container');
    if (!cont) return;
    const acordes = extraerAcordesUnicosDeTexto(texto);
    if (acordes.length > 0) {
        acordesPistaActual = acordes.map((c, i) => ({ t: i * 3.0, c }));
        llamarSiExiste('actualizarPanelLateralAcordes');
    }
    cont.replaceChildren();
    if (intro) cont.appendChild(intro);
    const lineas = String(texto || '').split('\n');
    for (let i = 0; i < lineas.length; i++) {
        const l = lineas[i];
        if (l.trim() === '') {
            const hueco = document.createElement('div');
            hueco.style.height = '16px';
            cont.appendChild(hueco);
            continue;
        }
        const item = document.createElement('div');
        item.className = 'lyrics-verse-item lacuerda-verse';
        if (esLineaSoloAcordesLaCuerda(l)) {
            if (modoMostrarAcordes) {
                const lineaAcordes = document.createElement('div');
                lineaAcordes.className = 'lacuerda-chord-line';
                lineaAcordes.appendChild(transformarLineaAcordesEnSpans(l));
                item.appendChild(lineaAcordes);
            }
            const sig = lineas[i + 1];
            if (sig !== undefined && sig.trim() !== '' && !esLineaSoloAcordesLaCuerda(sig)) {
                item.appendChild(crearVersoHoja(sig));
                i++;
            }
        } else {
            item.appendChild(crearVersoHoja(l));
        }
        cont.appendChild(item);
    }
    if (modoMostrarAcordes) {
        const glosario = generarGlosarioAcordesPieHtml(acordes);
        if (glosario) cont.appendChild(glosario);
    }
}

function crearVersoHoja(texto) {
    const v = document.createElement('div');
    v.className = 'lyrics-main-verse';
    v.style.whiteSpace = 'pre-wrap';
    v.textContent = texto;
    return v;
}

// --- Selector rápido y lista ---

function tonoDeHoja(c) { return (c && c.tonalidad_original) ? c.tonalidad_original : 'C'; }

function poblarSelectorCancioneroRapido() {
    const sel = document.getElementById('select-cancionero-rapido');
    if (!sel) return;
    sel.replaceChildren();
    const primera = document.createElement('option');
    primera.value = '0';
    primera.textContent = '📖 Cancionero libre (' + cancioneroListaCache.length + ' arreglos)...';
    sel.appendChild(primera);
    for (const c of cancioneroListaCache) {
        const o = document.createElement('option');
        o.value = String(c.id);
        o.textContent = '🎼 ' + (c.artista || '') + ' — ' + (c.titulo || '') + ' [' + tonoDeHoja(c) + ']';
        sel.appendChild(o);
    }
}

function cargarCancionDesdeSelectorRapido(valor) {
    const id = parseInt(valor, 10);
    if (!id) return;
    const hoja = cancioneroListaCache.find((c) => Number(c.id) === id);
    if (hoja) cargarArregloCancioneroEnPantallaPrincipal(hoja);
}

function cargarArregloCancioneroEnPantallaPrincipal(hoja) {
    llamarSiExiste('cerrarPanelesMusico');
    const cuerpo = String(hoja.contenido_cifrado || '');
    const acordes = extraerAcordesUnicosDeTexto(cuerpo).map((c, i) => ({ t: i * 3.0, c }));
    acordesPistaActual = acordes;
    const sincronizada = cuerpo.includes('[0');
    // `hoja_cancionero`: la elige el usuario; el sondeo no la cambia por la pista
    // que el motor ya tenía cargada (sólo cuando el motor pasa a otra).
    pistaActivaGlobal = {
        id: hoja.pista_id || 0, titulo: hoja.titulo || '', artista: hoja.artista || '',
        tonalidad: hoja.tonalidad_original || '', bpm: 120, letra_original: cuerpo,
        lrc_sincronizado: sincronizada, acordes, hoja_cancionero: true
    };
    escribirTexto('lyrics-lbl-titulo', hoja.titulo || '');
    escribirTexto('lyrics-lbl-artista', hoja.artista || '');
    const badge = document.getElementById('lyrics-badge-status');
    if (badge) {
        badge.className = 'lyrics-badge-sync';
        const led = document.createElement('span');
        led.className = 'punto-led-mini';
        led.style.background = '#38BDF8';
        badge.replaceChildren(led, document.createTextNode(' CANCIONERO LACUERDA PRO (' + tonoDeHoja(hoja) + ')'));
    }
    llamarSiExiste('renderizarLetras', cuerpo, sincronizada, '');
}

function renderizarListaCancioneroEditor() {
    const lista = document.getElementById('lista-cancionero-items');
    if (!lista) return;
    const campo = document.getElementById('input-buscar-cancionero');
    const filtro = campo ? campo.value.trim().toLowerCase() : '';
    lista.replaceChildren();
    for (const c of cancioneroListaCache) {
        const titulo = String(c.titulo || '');
        const artista = String(c.artista || '');
        if (filtro && !titulo.toLowerCase().includes(filtro) && !artista.toLowerCase().includes(filtro)) continue;
        const item = document.createElement('div');
        item.className = 'cancionero-item' + (Number(c.id) === Number(cancionEditandoId) ? ' editando' : '');
        item.dataset.id = String(c.id);
        const texto = document.createElement('div');
        texto.className = 'cancionero-item-texto';
        const t = document.createElement('div');
        t.className = 'cancionero-item-titulo';
        t.textContent = titulo;
        const sub = document.createElement('div');
        sub.className = 'cancionero-item-sub';
        const tono = document.createElement('span');
        tono.className = 'cancionero-item-tono';
        tono.textContent = tonoDeHoja(c);
        sub.append(document.createTextNode(artista + ' • '), tono);
        texto.append(t, sub);
        const borrar = document.createElement('button');
        borrar.className = 'cancionero-item-borrar';
        borrar.title = 'Eliminar arreglo';
        borrar.textContent = '✕';
        borrar.addEventListener('click', (ev) => { ev.stopPropagation(); eliminarCancionDeCancionero(c.id); });
        item.append(texto, borrar);
        item.addEventListener('click', () => seleccionarCancionEnEditor(c.id));
        lista.appendChild(item);
    }
}

function usarListaCancionero(datos) {
    if (!datos || !Array.isArray(datos.canciones)) return false;
    cancioneroListaCache = datos.canciones;
    poblarSelectorCancioneroRapido();
    renderizarListaCancioneroEditor();
    return true;
}

async function cargarCancioneroDesdeBackend() {
    try {
        const r = await fetch(API_BASE + '/api/cancionero');
        if (!r.ok) return;
        usarListaCancionero(await r.json());
    } catch (e) { /* sin back end: la lista queda como estaba */ }
}

function campoEditor(id) { return document.getElementById(id); }
function valorCampo(id) { const c = campoEditor(id); return c ? c.value : ''; }
function ponerCampo(id, v) { const c = campoEditor(id); if (c) c.value = v; }

function seleccionarCancionEnEditor(id) {
    const hoja = cancioneroListaCache.find((c) => Number(c.id) === Number(id));
    if (!hoja) return;
    cancionEditandoId = Number(hoja.id);
    ponerCampo('editor-inp-titulo', hoja.titulo || '');
    ponerCampo('editor-inp-artista', hoja.artista || '');
    ponerCampo('editor-inp-tonalidad', tonoDeHoja(hoja));
    ponerCampo('editor-inp-bpm', 120);
    ponerCampo('editor-textarea-contenido', hoja.contenido_cifrado || '');
    llamarSiExiste('seleccionarInstrumentoMusico', 'guitarra');
    renderizarListaCancioneroEditor();
    actualizarVistaPreviaEditor();
}

// --- Editor ---

function inicializarPaletaRapidaEditor() {
    const paleta = document.getElementById('paleta-rapida-acordes-editor');
    if (!paleta) return;
    paleta.replaceChildren();
    for (const a of PALETA_ACORDES_EDITOR) {
        const b = document.createElement('button');
        b.className = 'paleta-acorde-btn';
        b.textContent = a;
        b.addEventListener('click', () => insertarAcordeEnCursorEditor(a));
        paleta.appendChild(b);
    }
}

function insertarEnCursor(area, texto) {
    const ini = area.selectionStart;
    const fin = area.selectionEnd;
    area.value = area.value.slice(0, ini) + texto + area.value.slice(fin);
    area.selectionStart = area.selectionEnd = ini + texto.length;
    area.focus();
}

function insertarAcordeEnCursorEditor(acorde) {
    const area = campoEditor('editor-textarea-contenido');
    if (!area) return;
    llamarSiExiste('rasguearAcordeAudio', acorde);
    insertarEnCursor(area, acorde + '   ');
    actualizarVistaPreviaEditor();
}

function insertarPlantillaLineaAcordesEditor() {
    const area = campoEditor('editor-textarea-contenido');
    if (!area) return;
    insertarEnCursor(area, '   Em6/9       A#dim7\nEscribe aquí tu verso debajo de los acordes,\n');
    actualizarVistaPreviaEditor();
}

// Ejemplo propio del programa (letra escrita para él).
var EJEMPLO_HOJA_EDITOR = 'Em              C\n' +
    'La radio vieja canta sola en la cocina\n' +
    'G               D\n' +
    'y el mate espera tibio a que vuelvas del taller';

function nuevaCancionEnEditor() {
    cancionEditandoId = 0;
    ponerCampo('editor-inp-titulo', '');
    ponerCampo('editor-inp-artista', '');
    ponerCampo('editor-inp-tonalidad', 'Em');
    ponerCampo('editor-inp-bpm', 120);
    ponerCampo('editor-textarea-contenido', EJEMPLO_HOJA_EDITOR);
    renderizarListaCancioneroEditor();
    actualizarVistaPreviaEditor();
}

function pistaParaEditor() {
    if (typeof obtenerPistaActivaParaLetras === 'function') return obtenerPistaActivaParaLetras();
    return pistaActivaGlobal;
}

function cargarLetraPistaActualEnEditor() {
    const p = pistaParaEditor();
    if (!p) return;
    cancionEditandoId = 0;
    ponerCampo('editor-inp-titulo', p.titulo || '');
    ponerCampo('editor-inp-artista', p.artista || '');
    ponerCampo('editor-inp-tonalidad', p.tonalidad || 'C');
    ponerCampo('editor-inp-bpm', Number(p.bpm) > 0 ? Math.round(Number(p.bpm)) : 120);
    ponerCampo('editor-textarea-contenido', p.letra_original || '');
    renderizarListaCancioneroEditor();
    actualizarVistaPreviaEditor();
}

function actualizarVistaPreviaEditor() {
    const prev = document.getElementById('editor-preview-lacuerda');
    const area = campoEditor('editor-textarea-contenido');
    if (!prev || !area) return;
    renderizarDocumentoLaCuerdaCompleto(area.value, null, prev);
}

function aplicarEnPantallaPrincipalDesdeEditor() {
    const area = campoEditor('editor-textarea-contenido');
    if (!area) return;
    cargarArregloCancioneroEnPantallaPrincipal({
        id: cancionEditandoId, pista_id: 0,
        titulo: valorCampo('editor-inp-titulo').trim() || 'Arreglo en Vivo',
        artista: valorCampo('editor-inp-artista').trim() || 'Músico Studio',
        tonalidad_original: valorCampo('editor-inp-tonalidad').trim() || 'C',
        bpm: Number(valorCampo('editor-inp-bpm')) || 120,
        contenido_cifrado: area.value
    });
    llamarSiExiste('conmutarVista', 'lyrics');
}

// Historial de deshacer: como mucho 80 textos; la entrada al teclear espera 300 ms.
function empujarHistorial(texto) {
    if (_editorHistoryIdx >= 0 && _editorHistory[_editorHistoryIdx] === texto) return;
    _editorHistory = _editorHistory.slice(0, _editorHistoryIdx + 1);
    _editorHistory.push(texto);
    if (_editorHistory.length > MAX_HISTORIAL_EDITOR) _editorHistory.shift();
    _editorHistoryIdx = _editorHistory.length - 1;
    actualizarBotonesUndoUI();
}

function guardarHistorialEditor(texto, inmediato) {
    if (_editorHistoryDebounce !== null) { clearTimeout(_editorHistoryDebounce); _editorHistoryDebounce = null; }
    if (inmediato) { empujarHistorial(texto); return; }
    _editorHistoryDebounce = setTimeout(() => { _editorHistoryDebounce = null; empujarHistorial(texto); }, ESPERA_HISTORIAL_MS);
}

function manejarInputEditor() {
    const area = campoEditor('editor-textarea-contenido');
    if (!area) return;
    guardarHistorialEditor(area.value, false);
    actualizarVistaPreviaEditor();
}

function ponerEntradaHistorial() {
    const area = campoEditor('editor-textarea-contenido');
    if (area) area.value = _editorHistory[_editorHistoryIdx];
    actualizarVistaPreviaEditor();
    actualizarBotonesUndoUI();
}

function deshacerEditor() {
    if (_editorHistoryIdx <= 0) return;
    _editorHistoryIdx--;
    ponerEntradaHistorial();
}

function rehacerEditor() {
    if (_editorHistoryIdx >= _editorHistory.length - 1) return;
    _editorHistoryIdx++;
    ponerEntradaHistorial();
}

function actualizarBotonesUndoUI() {
    const estilo = (id, puede) => {
        const b = document.getElementById(id);
        if (!b) return;
        b.style.opacity = puede ? '1' : '0.4';
        b.style.pointerEvents = puede ? '' : 'none';
    };
    estilo('btn-editor-undo', _editorHistoryIdx > 0);
    estilo('btn-editor-redo', _editorHistoryIdx >= 0 && _editorHistoryIdx < _editorHistory.length - 1);
}

function textoCambiadoEnEditor(texto) {
    const area = campoEditor('editor-textarea-contenido');
    if (area) area.value = texto;
    guardarHistorialEditor(texto, true);
    actualizarVistaPreviaEditor();
}

// Una respuesta {"ok": false, "error": …}: se enseña su error y no se toca nada.
function avisarRechazoCancionero(datos, textoPorDefecto) {
    const error = datos && typeof datos.error === 'string' && datos.error.trim() !== '' ? datos.error : textoPorDefecto;
    llamarSiExiste('mostrarNotificacionToast', '⚠️ ' + error);
}

async function postJsonCancionero(ruta, cuerpo) {
    const opciones = { method: 'POST' };
    if (cuerpo !== undefined) {
        opciones.headers = { 'Content-Type': 'application/json' };
        opciones.body = JSON.stringify(cuerpo);
    }
    return fetch(API_BASE + ruta, opciones);
}

async function guardarArregloEnCancionero() {
    const titulo = valorCampo('editor-inp-titulo').trim() || 'Canción Sin Título';
    const artista = valorCampo('editor-inp-artista').trim() || 'Autor Desconocido';
    const tonalidad = valorCampo('editor-inp-tonalidad').trim() || 'C';
    const bpm = parseFloat(valorCampo('editor-inp-bpm')) || 120;
    const chk = campoEditor('editor-chk-vincular-pista');
    const p = pistaParaEditor();
    const pistaId = chk && chk.checked && p && p.id && p.titulo === titulo ? p.id : 0;
    const instrumento = typeof instrumentoMusicoActual !== 'undefined' ? instrumentoMusicoActual : 'guitarra';
    try {
        const r = await postJsonCancionero('/api/cancionero/guardar', {
            id: cancionEditandoId, pista_id: pistaId, titulo, artista, tonalidad, bpm, instrumento,
            contenido_cifrado: valorCampo('editor-textarea-contenido')
        });
        if (!r.ok) return;
        let datos = null;
        try { datos = await r.json(); } catch (e) { /* sin cuerpo */ }
        if (datos && datos.ok === false) {
            avisarRechazoCancionero(datos, 'No se pudo guardar el arreglo "' + titulo + '"');
            return;
        }
        if (datos && Array.isArray(datos.canciones)) {
            if (Number(datos.id)) cancionEditandoId = Number(datos.id);
            usarListaCancionero(datos);
        }
        llamarSiExiste('mostrarNotificacionToast', '💾 Arreglo "' + titulo + '" guardado en el Cancionero SQLite');
    } catch (e) { /* sin back end */ }
}

async function eliminarCancionDeCancionero(id) {
    try {
        const r = await postJsonCancionero('/api/cancionero/eliminar', { id });
        if (!r.ok) return;
        usarListaCancionero(await r.json());
    } catch (e) { /* sin back end */ }
}

// --- Importar y exportar ---

async function inflarCrudo(bytes) {
    if (typeof DecompressionStream === 'function') {
        try {
            const flujo = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
            return new Uint8Array(await new Response(flujo).arrayBuffer());
        } catch (e) {
            if (!(e instanceof TypeError) && !/deflate-raw|not supported|Unsupported/i.test(String(e && e.message))) throw e;
        }
    }
    return inflarCrudoPropio(bytes);
}

// Un descompresor de DEFLATE (RFC 1951) pequeño, para navegadores sin 'deflate-raw'.
function inflarCrudoPropio(datos) {
    let pos = 0, bits = 0, nbits = 0;
    const salida = [];
    const bit = (n) => {
        while (nbits < n) {
            if (pos >= datos.length) throw new Error('deflate cortado');
            bits |= datos[pos++] << nbits; nbits += 8;
        }
        const v = bits & ((1 << n) - 1);
        bits >>>= n; nbits -= n;
        return v;
    };
    const tabla = (largos) => {
        const cuenta = new Array(16).fill(0);
        for (const l of largos) cuenta[l]++;
        cuenta[0] = 0;
        const offs = new Array(16).fill(0);
        for (let i = 1; i < 16; i++) offs[i] = offs[i - 1] + cuenta[i - 1];
        const simbolos = new Array(largos.length);
        for (let i = 0; i < largos.length; i++) if (largos[i]) simbolos[offs[largos[i]]++] = i;
        return { cuenta, simbolos };
    };
    const decodificar = (t) => {
        let codigo = 0, primero = 0, indice = 0;
        for (let l = 1; l < 16; l++) {
            codigo |= bit(1);
            const c = t.cuenta[l];
            if (codigo - c < primero) return t.simbolos[indice + (codigo - primero)];
            indice += c; primero += c; primero <<= 1; codigo <<= 1;
        }
        throw new Error('código deflate inválido');
    };
    const BASE_L = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258];
    const EXTRA_L = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];
    const BASE_D = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073,
        4097, 6145, 8193, 12289, 16385, 24577];
    const EXTRA_D = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13];
    let fin = 0;
    while (!fin) {
        fin = bit(1);
        const tipo = bit(2);
        if (tipo === 0) {
            bits = 0; nbits = 0;
            if (pos + 4 > datos.length) throw new Error('deflate cortado');
            const len = datos[pos] | (datos[pos + 1] << 8);
            pos += 4;
            if (pos + len > datos.length) throw new Error('deflate cortado');
            for (let i = 0; i < len; i++) salida.push(datos[pos++]);
            continue;
        }
        let tl, td;
        if (tipo === 1) {
            const l = new Array(288);
            for (let i = 0; i < 288; i++) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
            tl = tabla(l); td = tabla(new Array(30).fill(5));
        } else if (tipo === 2) {
            const hlit = bit(5) + 257, hdist = bit(5) + 1, hclen = bit(4) + 4;
            const orden = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];
            const lc = new Array(19).fill(0);
            for (let i = 0; i < hclen; i++) lc[orden[i]] = bit(3);
            const tc = tabla(lc);
            const largos = [];
            while (largos.length < hlit + hdist) {
                const s = decodificar(tc);
                if (s < 16) largos.push(s);
                else if (s === 16) { const prev = largos[largos.length - 1]; for (let r = 3 + bit(2); r > 0; r--) largos.push(prev); }
                else if (s === 17) { for (let r = 3 + bit(3); r > 0; r--) largos.push(0); }
                else { for (let r = 11 + bit(7); r > 0; r--) largos.push(0); }
            }
            tl = tabla(largos.slice(0, hlit)); td = tabla(largos.slice(hlit));
        } else {
            throw new Error('bloque deflate inválido');
        }
        for (;;) {
            const s = decodificar(tl);
            if (s < 256) { salida.push(s); continue; }
            if (s === 256) break;
            const li = s - 257;
            const largo = BASE_L[li] + bit(EXTRA_L[li]);
            const di = decodificar(td);
            const dist = BASE_D[di] + bit(EXTRA_D[di]);
            if (dist > salida.length) throw new Error('distancia deflate inválida');
            for (let i = 0; i < largo; i++) salida.push(salida[salida.length - dist]);
        }
    }
    return new Uint8Array(salida);
}

function u16(b, i) { return b[i] | (b[i + 1] << 8); }
function u32(b, i) { return (b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (b[i + 3] << 24)) >>> 0; }

async function extraerTextoDocx(bytes) {
    const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    let i = 0;
    while (i < b.length - 30) {
        if (u32(b, i) !== 0x04034b50) { i++; continue; }
        const metodo = u16(b, i + 8);
        const tam = u32(b, i + 18);
        const largoNombre = u16(b, i + 26);
        const largoExtra = u16(b, i + 28);
        const nombre = new TextDecoder('utf-8').decode(b.subarray(i + 30, i + 30 + largoNombre));
        const ini = i + 30 + largoNombre + largoExtra;
        if (nombre === 'word/document.xml') {
            const crudo = b.subarray(ini, ini + tam);
            let datos;
            if (metodo === 0) datos = crudo;
            else if (metodo === 8) datos = await inflarCrudo(crudo);
            else return '';
            const xml = new TextDecoder('utf-8').decode(datos);
            const doc = new DOMParser().parseFromString(xml, 'application/xml');
            const lineas = [];
            for (const p of doc.getElementsByTagName('w:p')) {
                let t = '';
                for (const r of p.getElementsByTagName('w:t')) t += r.textContent;
                lineas.push(t);
            }
            return lineas.join('\n');
        }
        i = ini + tam;
    }
    return '';
}

function latin1(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    return s;
}

function lineasDeOperadoresPdf(texto, lineas) {
    const reTj = /\(((?:\\.|[^\\)])*)\)\s*Tj/g;
    const reTJ = /\[((?:\\.|[^\]])*)\]\s*TJ/g;
    const desescapar = (s) => s.replace(/\\([()\\])/g, '$1');
    let m;
    while ((m = reTj.exec(texto)) !== null) {
        const l = desescapar(m[1]).trim();
        if (l.length > 1) lineas.push(l);
    }
    while ((m = reTJ.exec(texto)) !== null) {
        const partes = [];
        const reParen = /\(((?:\\.|[^\\)])*)\)/g;
        let p;
        while ((p = reParen.exec(m[1])) !== null) partes.push(desescapar(p[1]));
        const l = partes.join('').trim();
        if (l.length > 1) lineas.push(l);
    }
}

async function extraerTextoPdf(bytes) {
    const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    const texto = latin1(b);
    const lineas = [];
    const re = /stream\r?\n([\s\S]*?)\r?\nendstream/g;
    let m;
    while ((m = re.exec(texto)) !== null) {
        const bloque = m[1];
        let contenido = bloque;
        try {
            let crudo = Uint8Array.from(bloque, (c) => c.charCodeAt(0) & 0xff);
            if (crudo[0] === 0x78) crudo = crudo.subarray(2);
            contenido = latin1(await inflarCrudo(crudo));
        } catch (e) {
            contenido = bloque;
        }
        lineasDeOperadoresPdf(contenido, lineas);
    }
    if (lineas.length === 0) {
        const reParen = /\(([^()]*)\)/g;
        while ((m = reParen.exec(texto)) !== null) {
            const l = m[1].trim();
            if (l.length > 3 && !l.includes('\\') && /[a-zA-ZáéíóúÁÉÍÓÚñÑ]/.test(l)) lineas.push(l);
        }
    }
    return lineas.join('\n');
}

// Artista y título de un nombre de archivo: 'Ana - Luna - Live.txt' → Ana / 'Luna - Live'.
function partirNombreArchivoCancion(nombre) {
    const base = String(nombre || '').replace(/\.[^.]*$/, '');
    const partes = base.split(' - ');
    if (partes.length >= 2) return { artista: partes[0].trim(), titulo: partes.slice(1).join(' - ').trim() };
    return { artista: null, titulo: base };
}

async function importarArchivoCancionero(entrada) {
    const input = entrada && entrada.files ? entrada : document.getElementById('input-file-cancionero');
    const archivo = input && input.files ? input.files[0] : null;
    if (!archivo) return;
    try {
        const { artista, titulo } = partirNombreArchivoCancion(archivo.name);
        if (artista !== null) ponerCampo('editor-inp-artista', artista);
        ponerCampo('editor-inp-titulo', titulo);
        const ext = (archivo.name.includes('.') ? archivo.name.split('.').pop() : '').toLowerCase();
        let texto;
        if (ext === 'docx') texto = await extraerTextoDocx(new Uint8Array(await archivo.arrayBuffer()));
        else if (ext === 'pdf') texto = await extraerTextoPdf(new Uint8Array(await archivo.arrayBuffer()));
        else texto = await archivo.text();
        if (!texto || texto.trim() === '') {
            alert('No se pudo extraer texto legible del archivo. Puedes usar "Pegar Letra" para ingresar el contenido.');
        } else {
            textoCambiadoEnEditor(texto);
            llamarSiExiste('mostrarNotificacionToast', '📂 Archivo "' + archivo.name + '" importado con éxito');
        }
    } catch (e) {
        alert('Error al procesar el archivo: ' + (e && e.message ? e.message : e));
    }
    input.value = '';
}

function textoExportacionEditor() {
    const titulo = valorCampo('editor-inp-titulo').trim() || 'Arreglo_DoZevovav';
    const artista = valorCampo('editor-inp-artista').trim() || 'Artista';
    return {
        nombre: artista + ' - ' + titulo + '.txt',
        contenido: artista + ' - ' + titulo + '\n' + '='.repeat(36) + '\n\n' + valorCampo('editor-textarea-contenido')
    };
}

function exportarArregloEditorTxt() {
    const { nombre, contenido } = textoExportacionEditor();
    const url = URL.createObjectURL(new Blob([contenido], { type: 'text/plain;charset=utf-8' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = nombre;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
}

// --- Modales ---

function mostrarModalEditor(id, visible) {
    const m = document.getElementById(id);
    if (m) m.style.display = visible ? 'flex' : 'none';
}
function modalVisible(id) {
    const m = document.getElementById(id);
    return !!m && m.style.display !== 'none' && m.style.display !== '';
}

function abrirModalPegarLetra() {
    const area = document.getElementById('inp-pegar-letra-entera');
    if (area) area.value = '';
    mostrarModalEditor('modal-pegar-letra', true);
    setTimeout(() => { if (area) area.focus(); }, 80);
}

function cerrarModalPegarLetra() { mostrarModalEditor('modal-pegar-letra', false); }

function aplicarTextoPegadoAlEditor() {
    const area = document.getElementById('inp-pegar-letra-entera');
    const texto = area ? area.value.trim() : '';
    if (texto) {
        textoCambiadoEnEditor(texto);
        llamarSiExiste('mostrarNotificacionToast', '📋 Letra completa pegada en el editor');
    }
    cerrarModalPegarLetra();
}

function conmutarAyudaEditor() { mostrarModalEditor('modal-ayuda-editor', !modalVisible('modal-ayuda-editor')); }

// --- Marcado de tiempos al vuelo ---

function formatearTiempoLrc(segundos) {
    const s = Math.max(0, Number(segundos) || 0);
    const cent = Math.floor(s * 100 + 1e-6);
    const dos = (n) => String(n).padStart(2, '0');
    return '[' + dos(Math.floor(cent / 6000)) + ':' + dos(Math.floor(cent / 100) % 60) + '.' + dos(cent % 100) + ']';
}

var REGEX_SELLO_LINEA = /^\s*\[\d{2,}:\d{2}\.\d{2}\]\s*/;

function sellarLinea(linea, sello) {
    if (REGEX_SELLO_LINEA.test(linea)) return linea.replace(REGEX_SELLO_LINEA, sello + ' ');
    return sello + ' ' + linea.trim();
}

// Las líneas con su sello cada max(2 s, 4 tiempos), desde 2 s; las vacías quedan igual.
function espaciarTiemposPorBpm(texto, bpm) {
    const paso = Math.max(2.0, (60 / bpm) * 4);
    let t = 2.0;
    const lineas = String(texto).split('\n').map((l) => {
        if (l.trim() === '') return l;
        const r = formatearTiempoLrc(t) + ' ' + l.replace(REGEX_SELLO_LINEA, '').trim();
        t += paso;
        return r;
    });
    return { texto: lineas.join('\n'), paso };
}

function lineasEditor() { return valorCampo('editor-textarea-contenido').split('\n'); }

function conmutarSyncEnVivo() { if (_syncEnVivoActivo) detenerSyncEnVivo(); else iniciarSyncEnVivo(); }

function iniciarSyncEnVivo() {
    if (valorCampo('editor-textarea-contenido').trim() === '') {
        alert('Escribe, pega o importa primero la letra en el editor.');
        return;
    }
    _syncEnVivoActivo = true;
    _syncLineaIdx = 0;
    const hud = document.getElementById('editor-sync-hud');
    if (hud) hud.style.display = 'flex';
    const b = document.getElementById('btn-editor-sync-vivo');
    if (b) { b.classList.add('activo'); b.textContent = '⏹️ Detener Sincronización'; }
    if (!reproduciendo) enviarComando('play');
    actualizarHudSyncEnVivo();
}

function actualizarHudSyncEnVivo() {
    const lineas = lineasEditor();
    while (_syncLineaIdx < lineas.length && lineas[_syncLineaIdx].trim() === '') _syncLineaIdx++;
    const etiqueta = document.getElementById('editor-sync-linea-actual');
    if (_syncLineaIdx >= lineas.length) {
        if (etiqueta) etiqueta.textContent = '✅ ¡Todas las líneas sincronizadas!';
        llamarSiExiste('mostrarNotificacionToast', '✅ ¡Sincronización al vuelo completada!');
        if (_syncFinTemporizador !== null) clearTimeout(_syncFinTemporizador);
        _syncFinTemporizador = setTimeout(() => { _syncFinTemporizador = null; detenerSyncEnVivo(); }, 2000);
        return;
    }
    let muestra = lineas[_syncLineaIdx].replace(REGEX_SELLO_LINEA, '').trim();
    if (muestra.length > 36) muestra = muestra.slice(0, 36) + '...';
    if (etiqueta) etiqueta.textContent = 'Línea ' + (_syncLineaIdx + 1) + '/' + lineas.length + ': "' + muestra + '"';
    const area = campoEditor('editor-textarea-contenido');
    if (area) {
        let ini = 0;
        for (let i = 0; i < _syncLineaIdx; i++) ini += lineas[i].length + 1;
        area.focus();
        area.setSelectionRange(ini, ini + lineas[_syncLineaIdx].length);
    }
}

function marcarTiempoEnVivoLineaActual() {
    if (!_syncEnVivoActivo) return;
    const lineas = lineasEditor();
    while (_syncLineaIdx < lineas.length && lineas[_syncLineaIdx].trim() === '') _syncLineaIdx++;
    if (_syncLineaIdx >= lineas.length) { detenerSyncEnVivo(); return; }
    lineas[_syncLineaIdx] = sellarLinea(lineas[_syncLineaIdx], formatearTiempoLrc(tiempoActualSeg));
    textoCambiadoEnEditor(lineas.join('\n'));
    _syncLineaIdx++;
    actualizarHudSyncEnVivo();
}

function retrocederLineaSyncEnVivo() {
    if (!_syncEnVivoActivo) return;
    _syncLineaIdx = Math.max(0, _syncLineaIdx - 1);
    actualizarHudSyncEnVivo();
}

function saltarLineaSyncEnVivo() {
    if (!_syncEnVivoActivo) return;
    _syncLineaIdx++;
    actualizarHudSyncEnVivo();
}

function detenerSyncEnVivo() {
    _syncEnVivoActivo = false;
    if (_syncFinTemporizador !== null) { clearTimeout(_syncFinTemporizador); _syncFinTemporizador = null; }
    const hud = document.getElementById('editor-sync-hud');
    if (hud) hud.style.display = 'none';
    const b = document.getElementById('btn-editor-sync-vivo');
    if (b) { b.classList.remove('activo'); b.textContent = '🔴 Marcar Tiempo al Vuelo [Espacio]'; }
}

function estamparTiempoActualCursor() {
    const area = campoEditor('editor-textarea-contenido');
    if (!area) return;
    const caret = area.selectionStart;
    const lineas = area.value.split('\n');
    let idx = 0;
    for (let acum = 0; idx < lineas.length - 1 && acum + lineas[idx].length < caret; idx++) acum += lineas[idx].length + 1;
    const sello = formatearTiempoLrc(tiempoActualSeg);
    lineas[idx] = sellarLinea(lineas[idx], sello);
    textoCambiadoEnEditor(lineas.join('\n'));
    llamarSiExiste('mostrarNotificacionToast', '⏱️ Tiempo ' + sello + ' estampado en la línea');
}

function autoEspaciarTiemposPorBpm() {
    const bpm = parseFloat(valorCampo('editor-inp-bpm')) || 120;
    const { texto, paso } = espaciarTiemposPorBpm(valorCampo('editor-textarea-contenido'), bpm);
    textoCambiadoEnEditor(texto);
    llamarSiExiste('mostrarNotificacionToast', '⚡ Tiempos auto-distribuidos según ' + bpm + ' BPM (' + paso.toFixed(1) +
        's por verso)');
}

// --- Teclado del editor ---

function editorVisible() {
    const d = document.getElementById('musico-panel-editor');
    return !!d && d.style.display !== 'none' && d.style.display !== '';
}

document.addEventListener('keydown', (ev) => {
    const area = campoEditor('editor-textarea-contenido');
    const enCampo = ev.target && /^(INPUT|TEXTAREA)$/.test(ev.target.tagName || '');
    const cortar = () => { ev.preventDefault(); ev.stopImmediatePropagation(); };
    if (editorVisible() && (ev.key === 'F1' || (ev.key === '?' && !enCampo))) { cortar(); conmutarAyudaEditor(); return; }
    if (ev.key === 'Escape') {
        if (modalVisible('modal-ayuda-editor')) { cortar(); mostrarModalEditor('modal-ayuda-editor', false); return; }
        if (modalVisible('modal-pegar-letra')) { cortar(); cerrarModalPegarLetra(); return; }
        if (_syncEnVivoActivo) { cortar(); detenerSyncEnVivo(); return; }
        return;
    }
    if (!editorVisible() || !(document.activeElement === area || _syncEnVivoActivo)) return;
    const ctrl = ev.ctrlKey || ev.metaKey;
    if (ctrl && (ev.key === 'z' || ev.key === 'Z')) { cortar(); if (ev.shiftKey) rehacerEditor(); else deshacerEditor(); return; }
    if (ctrl && (ev.key === 'y' || ev.key === 'Y')) { cortar(); rehacerEditor(); return; }
    if (ctrl && ev.code === 'Space') { cortar(); estamparTiempoActualCursor(); return; }
    if (_syncEnVivoActivo && !ctrl) {
        if (ev.code === 'Space' || ev.key === 'Enter') { cortar(); marcarTiempoEnVivoLineaActual(); return; }
        if (ev.key === 'Backspace') { cortar(); retrocederLineaSyncEnVivo(); }
    }
});

// --- Carpeta del cancionero (ajustes) ---

async function cargarRutaCancioneroUi() {
    try {
        const r = await fetch(API_BASE + '/api/cancionero/carpeta');
        if (!r.ok) return;
        const datos = await r.json();
        if (datos && typeof datos.ruta === 'string') ponerCampo('cfg-input-ruta-cancionero', datos.ruta);
        escribirTexto('cfg-num-canciones', String(cancioneroListaCache.length));
    } catch (e) { /* sin back end */ }
}

async function cambiarCarpetaCancioneroUi() {
    const ruta = valorCampo('cfg-input-ruta-cancionero').trim();
    if (!ruta) return;
    let r;
    try {
        r = await postJsonCancionero('/api/cancionero/carpeta', { ruta });
    } catch (e) {
        enviarComando('cambiar_carpeta_cancionero', { ruta });
        setTimeout(escanearCancioneroUi, 500);
        return;
    }
    if (!r.ok) return;
    let datos = null;
    try { datos = await r.json(); } catch (e) { /* sin cuerpo */ }
    if (datos && datos.ok === false) {
        avisarRechazoCancionero(datos, 'No se pudo cambiar la carpeta del cancionero');
        // El campo vuelve a la carpeta que sigue puesta.
        await cargarRutaCancioneroUi();
        return;
    }
    await escanearCancioneroUi();
}

async function escanearCancioneroUi() {
    let r;
    try {
        r = await postJsonCancionero('/api/cancionero/escanear');
    } catch (e) {
        enviarComando('escanear_cancionero');
        return;
    }
    if (!r.ok) return;
    let datos = null;
    try { datos = await r.json(); } catch (e) { /* sin cuerpo */ }
    await cargarCancioneroDesdeBackend();
    escribirTexto('cfg-num-canciones', String(cancioneroListaCache.length));
    const res = (datos && datos.resumen) || {};
    alert('🎼 Cancionero Sincronizado:\n' + (res.archivos_escaneados || 0) + ' archivos escaneados (' +
        (res.canciones_nuevas || 0) + ' nuevas, ' + (res.canciones_actualizadas || 0) + ' actualizadas).');
}

async function abrirCarpetaCancioneroUi() {
    try {
        await postJsonCancionero('/api/cancionero/abrir_carpeta');
    } catch (e) {
        enviarComando('abrir_carpeta_cancionero');
    }
}

// --- Cajón del editor (lo abre y lo cierra la suite del músico) ---

function abrirEditorCanciones() {
    const d = document.getElementById('musico-panel-editor');
    if (!d) return;
    d.style.display = 'flex';
    inicializarPaletaRapidaEditor();
    cargarCancioneroDesdeBackend();
    if (valorCampo('editor-textarea-contenido').trim() === '') cargarLetraPistaActualEnEditor();
    else actualizarVistaPreviaEditor();
    actualizarBotonesUndoUI();
}

function cerrarEditorCanciones() {
    const d = document.getElementById('musico-panel-editor');
    if (d) d.style.display = 'none';
}

setTimeout(cargarCancioneroDesdeBackend, 600);

if (typeof module !== 'undefined' && module.exports) {
    module.exports = {
        esTokenAcordeValido, esLineaSoloAcordesLaCuerda, tieneFormatoLaCuerdaDosLineas, trozosLineaAcordes,
        extraerAcordesUnicosDeTexto, formatearTiempoLrc, espaciarTiemposPorBpm, sellarLinea, partirNombreArchivoCancion,
        inflarCrudoPropio, extraerTextoDocx, extraerTextoPdf, textoExportacionEditor
    };
}
