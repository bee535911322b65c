// Media bin del dock derecho: los temas de la biblioteca para la consola de
// bandejas, con buscador, géneros y el filtro armónico (Camelot). No habla con el
// back end: sus botones llaman a las funciones de la consola cuando existen.

var MAX_FILAS_MEDIA_BIN = 200;
var TONO_POR_DEFECTO = '8A';
var filtroGeneroMediaBinActual = 'todos';
var filtroCamelotSolo = false;

// Dos claves Camelot son compatibles si son iguales, o con el mismo número y
// distinta letra, o con la misma letra y números vecinos (12 y 1 lo son).
function partesCamelot(clave) {
    const t = String(clave == null ? '' : clave).trim();
    const m = /^(\d+)/.exec(t);
    if (!m) return null;
    return { numero: parseInt(m[1], 10), letra: t.replace(/\d/g, '').toUpperCase() };
}

function sonTonosCompatibles(a, b) {
    if (String(a) === String(b)) return true;
    const x = partesCamelot(a), y = partesCamelot(b);
    if (!x || !y) return false;
    if (x.numero === y.numero) return x.letra !== y.letra;
    if (x.letra !== y.letra) return false;
    const d = Math.abs(x.numero - y.numero);
    return d === 1 || (Math.min(x.numero, y.numero) === 1 && Math.max(x.numero, y.numero) === 12);
}

function tonoDePista(p) {
    return (p && typeof p.tonalidad === 'string' && p.tonalidad !== '') ? p.tonalidad : TONO_POR_DEFECTO;
}

function tonoDeReferencia() {
    const p = bibliotecaPistas[pistaActivaIdx];
    return p && typeof p.tonalidad === 'string' && p.tonalidad !== '' ? p.tonalidad : TONO_POR_DEFECTO;
}

// Las pistas que pasan los filtros del media bin, con la clave de referencia.
function pistasFiltradasMediaBin(texto, genero, camelot) {
    const referencia = tonoDeReferencia();
    const q = String(texto || '').trim().toLowerCase();
    const minus = (v) => (v == null ? '' : String(v)).toLowerCase();
    let lista = bibliotecaPistas;
    if (q !== '') {
        lista = lista.filter((p) => [p.titulo, p.artista, p.album, p.tonalidad].some((v) => minus(v).includes(q)));
    }
    if (genero && genero !== 'todos') {
        lista = lista.filter((p) => [p.genero, p.artista, p.titulo].some((v) => minus(v).includes(genero)));
    }
    if (camelot) lista = lista.filter((p) => sonTonosCompatibles(tonoDePista(p), referencia));
    return { lista, referencia };
}

function seleccionarChipMediaBin(genero) {
    filtroGeneroMediaBinActual = genero;
    ['todo', 'lounge', 'jazz', 'rock', 'tango'].forEach((g) => {
        const chip = elementoPorId('chip-filter-' + g);
        if (chip) chip.classList.toggle('activo', (g === 'todo' ? 'todos' : g) === genero);
    });
    renderizarMediaBin();
}

function conmutarCamelotMediaBin() {
    filtroCamelotSolo = !filtroCamelotSolo;
    elementoPorId('chip-filter-camelot')?.classList.toggle('activo', filtroCamelotSolo);
    renderizarMediaBin();
}

function limpiarBusquedaMediaBin() {
    const campo = elementoPorId('mediabin-search-input');
    if (campo) campo.value = '';
    renderizarMediaBin();
}

function filaMediaBin(p, referencia) {
    const idx = bibliotecaPistas.indexOf(p);
    const fila = nodo('div', 'mediabin-fila');
    fila.draggable = true;
    fila.dataset.indice = String(idx);
    fila.addEventListener('dragstart', (ev) => {
        if (ev.dataTransfer) ev.dataTransfer.setData('text/plain', String(idx));
    });
    alDobleClicFila(fila, () => llamarSiExiste('agregarPistaATimeline', idx));
    const caratula = document.createElement('img');
    caratula.className = 'mediabin-caratula';
    caratula.alt = '';
    caratula.loading = 'lazy';
    const icono = window.ICONO_RIDAZER_BASE64 || '';
    caratula.addEventListener('error', () => { if (icono && caratula.src !== icono) caratula.src = icono; });
    const url = obtenerUrlCaratula(p, true) || icono;
    if (url) caratula.src = url;
    fila.appendChild(caratula);
    const datos = nodo('div', 'mediabin-datos');
    datos.appendChild(nodo('div', 'mediabin-titulo', p.titulo || 'Pista'));
    datos.appendChild(nodo('div', 'mediabin-artista', (p.artista || 'Artista') + ' • ' + formatoTiempo(duracionDePista(p) || 0, false)));
    fila.appendChild(datos);
    const acciones = nodo('div', 'mediabin-acciones');
    const bpm = Number(p.bpm);
    acciones.appendChild(nodo('span', 'mediabin-chip mediabin-bpm', String(isFinite(bpm) && p.bpm !== null && p.bpm !== undefined ? Math.round(bpm) : 120)));
    const tono = tonoDePista(p);
    acciones.appendChild(nodo('span', 'mediabin-chip mediabin-tono' + (sonTonosCompatibles(tono, referencia) ? ' compatible' : ''), tono));
    acciones.appendChild(boton('mediabin-btn', '+ Set', () => llamarSiExiste('agregarPistaATimeline', idx), 'Añadir al set'));
    acciones.appendChild(boton('mediabin-btn', 'A', () => llamarSiExiste('cargarPistaEnDeck', idx, 'A'), 'Cargar en la bandeja A'));
    acciones.appendChild(boton('mediabin-btn', 'B', () => llamarSiExiste('cargarPistaEnDeck', idx, 'B'), 'Cargar en la bandeja B'));
    acciones.appendChild(boton('mediabin-btn', '🎧', () => {
        const id = idDePista(p);
        llamarSiExiste('conmutarCuePfl', typeof id === 'number' ? id : -1, typeof p.ruta_archivo === 'string' ? p.ruta_archivo : '');
    }, 'Pre-escucha en auriculares'));
    fila.appendChild(acciones);
    return fila;
}

function renderizarMediaBin() {
    const cont = elementoPorId('mediabin-tracks-list');
    if (!cont) return;
    const campo = elementoPorId('mediabin-search-input');
    const texto = campo ? campo.value : '';
    const { lista, referencia } = pistasFiltradasMediaBin(texto, filtroGeneroMediaBinActual, filtroCamelotSolo);
    escribirTexto('mediabin-count-lbl', lista.length + ' PISTAS (' +
        (filtroCamelotSolo ? 'CAMELOT ' + referencia : 'DISPONIBLES') + ')');
    if (lista.length === 0) {
        cont.replaceChildren(nodo('div', 'mediabin-vacio', (texto.trim() !== '' || filtroCamelotSolo)
            ? 'No se encontraron temas con los filtros activos.' : 'Cargando pistas de la biblioteca...'));
        return;
    }
    const f = document.createDocumentFragment();
    lista.slice(0, MAX_FILAS_MEDIA_BIN).forEach((p) => f.appendChild(filaMediaBin(p, referencia)));
    if (lista.length > MAX_FILAS_MEDIA_BIN) {
        f.appendChild(nodo('div', 'mediabin-mas', '+ ' + (lista.length - MAX_FILAS_MEDIA_BIN) + ' temas más. Usa el buscador para afinar.'));
    }
    cont.replaceChildren(f);
}
