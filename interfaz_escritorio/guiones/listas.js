// Vista de listas y cola: la cola de reproducción (en memoria) y las listas
// guardadas (en el almacenamiento local de la vista web). El back end no sabe de
// ellas: tocar una entrada manda la misma orden "track" que cualquier otra, y la
// lógica de pista siguiente del marco toma primero la entrada siguiente de la cola.
// También los avisos breves (toast) que usan esta vista y la biblioteca.

var CLAVE_LISTAS = 'ridazer_playlists_v1';
var DURACION_SIN_DATO_S = 250;

var colaReproduccion = [];
var colaIdxActual = -1;
var modoReproduccionCola = false;
var listasGuardadas = [];
var listaSeleccionadaId = 'cola';

// --- Avisos breves ---
var _temporizadorToast = null;

function mostrarNotificacionToast(texto) {
    let toast = elementoPorId('ridazer-toast');
    if (!toast) {
        toast = nodo('div', 'ridazer-toast');
        toast.id = 'ridazer-toast';
        document.body.appendChild(toast);
    }
    toast.textContent = texto == null ? '' : String(texto);
    toast.classList.add('visible');
    if (_temporizadorToast) clearTimeout(_temporizadorToast);
    _temporizadorToast = setTimeout(() => toast.classList.remove('visible'), 2600);
}

// --- Almacenamiento ---
function cargarListasDesdeAlmacenamiento() {
    const texto = almacenamientoSeguro.getItem(CLAVE_LISTAS, null);
    if (texto === null) {
        listasGuardadas = [{ id: 'fav_hi_res', nombre: '⭐ Favoritos Hi-Res', pistas: [] }];
        guardarListasEnAlmacenamiento();
    } else {
        try {
            const v = JSON.parse(texto);
            listasGuardadas = Array.isArray(v) ? v.filter((l) => l && typeof l === 'object')
                .map((l) => ({ id: String(l.id), nombre: String(l.nombre == null ? '' : l.nombre),
                    pistas: Array.isArray(l.pistas) ? l.pistas.filter((p) => p && typeof p === 'object') : [] })) : [];
        } catch (e) {
            listasGuardadas = [];
        }
    }
    actualizarBadgeCola();
}

function guardarListasEnAlmacenamiento() {
    almacenamientoSeguro.setItem(CLAVE_LISTAS, JSON.stringify(listasGuardadas));
}

function listaPorId(id) {
    return listasGuardadas.find((l) => l.id === id) || null;
}

function listaActiva() {
    return listaSeleccionadaId === 'cola' ? null : listaPorId(listaSeleccionadaId);
}

function actualizarBadgeCola() {
    escribirTexto('badge-cola-count', colaReproduccion.length);
}

function vistaListasVisible() {
    return modoBibliotecaActual === 'playlists';
}

// Tras un cambio de la cola: el contador y, si la vista muestra la cola, la vista.
function colaCambiada() {
    actualizarBadgeCola();
    if (vistaListasVisible() && listaSeleccionadaId === 'cola') renderizarVistaPlaylists();
}

// --- Encolar ---
function tituloEntreComillas(p) {
    return '"' + ((p && p.titulo) || 'Pista') + '"';
}

function encolarPistaPorIndice(i) {
    const p = bibliotecaPistas[i];
    if (!p) return;
    colaReproduccion.push(p);
    colaCambiada();
    mostrarNotificacionToast('✓ Tema encolado: ' + tituloEntreComillas(p));
}

function encolarPistaPorObjeto(p) {
    if (!p || typeof p !== 'object') return;
    colaReproduccion.push(p);
    colaCambiada();
    mostrarNotificacionToast('✓ Tema encolado: ' + tituloEntreComillas(p));
}

function encolarAlbumCompleto(album) {
    if (!album) return;
    const pistas = (Array.isArray(album.pistas) ? album.pistas : []).filter((p) => p && typeof p === 'object');
    colaReproduccion.push(...pistas);
    colaCambiada();
    mostrarNotificacionToast('✓ Álbum encolado: "' + (album.titulo || 'Álbum Desconocido') + '" (' + pistas.length + ' temas)');
}

function encolarAlbumDesdeDrawer() {
    encolarAlbumCompleto(albumSeleccionadoActual);
}

// --- Operaciones de la vista ---
function vaciarColaActual() {
    const lista = listaActiva();
    if (!lista) {
        colaReproduccion = [];
        colaIdxActual = -1;
        colaCambiada();
        mostrarNotificacionToast('🗑️ Cola de reproducción vaciada');
        return;
    }
    if (!confirm('¿Vaciar todas las pistas de la lista "' + lista.nombre + '"?')) return;
    lista.pistas = [];
    guardarListasEnAlmacenamiento();
    renderizarVistaPlaylists();
}

function quitarPistaDeLista(i) {
    const lista = listaActiva();
    if (!lista) {
        if (i < 0 || i >= colaReproduccion.length) return;
        colaReproduccion.splice(i, 1);
        if (colaIdxActual >= i) colaIdxActual = Math.max(-1, colaIdxActual - 1);
        colaCambiada();
        return;
    }
    if (i < 0 || i >= lista.pistas.length) return;
    lista.pistas.splice(i, 1);
    guardarListasEnAlmacenamiento();
    renderizarVistaPlaylists();
}

// Toca la entrada i. Sin origen (la pista siguiente o anterior del marco) es la
// cola; las filas de la vista dan la lista que muestran. Una lista guardada pasa
// entera a la cola, así la pista siguiente es su entrada siguiente.
function reproducirPistaDeLista(i, origen = 'cola') {
    detenerRadioSiSuena();
    let entrada;
    if (origen === 'cola') {
        entrada = colaReproduccion[i];
        if (!entrada) return;
    } else {
        const lista = listaPorId(origen);
        if (!lista || !lista.pistas[i]) return;
        colaReproduccion = lista.pistas.slice();
        entrada = colaReproduccion[i];
        actualizarBadgeCola();
    }
    colaIdxActual = i;
    modoReproduccionCola = true;
    // Una entrada guardada que ya no está en la biblioteca toca por su propio id y ruta.
    const idx = indicePistaEnLista(bibliotecaPistas, entrada, true);
    seleccionarPista(idx >= 0 ? idx : 0, entrada);
    if (vistaListasVisible()) renderizarVistaPlaylists();
}

function reproducirListaActivaDesdeInicio() {
    const lista = listaActiva();
    const entradas = lista ? lista.pistas : colaReproduccion;
    if (entradas.length === 0) {
        mostrarNotificacionToast(lista ? '⚠️ Esta lista está vacía.' : '⚠️ La cola está vacía. Añade discos o temas con ➕.');
        return;
    }
    reproducirPistaDeLista(0, lista ? lista.id : 'cola');
}

function nombrePedido(pregunta, defecto) {
    const r = prompt(pregunta, defecto);
    if (typeof r !== 'string' || r.trim() === '') return null;
    return r.trim();
}

function crearLista(nombre, pistas) {
    const lista = { id: 'pl_' + Date.now(), nombre: nombre, pistas: pistas };
    while (listaPorId(lista.id)) lista.id = 'pl_' + (Number(lista.id.slice(3)) + 1);
    listasGuardadas.push(lista);
    guardarListasEnAlmacenamiento();
    listaSeleccionadaId = lista.id;
    renderizarVistaPlaylists();
    return lista;
}

function guardarColaComoListaDialogo() {
    if (colaReproduccion.length === 0) {
        mostrarNotificacionToast('⚠️ La cola actual está vacía.');
        return;
    }
    const nombre = nombrePedido('Nombre para esta Lista de Reproducción:',
        'Mi Selección (' + new Date().toLocaleDateString() + ')');
    if (nombre === null) return;
    crearLista(nombre, colaReproduccion.slice());
    mostrarNotificacionToast('✓ Lista guardada: ' + nombre);
}

function crearNuevaListaDialogo() {
    const nombre = nombrePedido('Nombre de la nueva lista:', 'Nueva Lista');
    if (nombre === null) return;
    crearLista(nombre, []);
    mostrarNotificacionToast('✓ Lista creada: ' + nombre);
}

function seleccionarListaNav(id) {
    listaSeleccionadaId = id === 'cola' || listaPorId(id) ? id : 'cola';
    renderizarVistaPlaylists();
}

function eliminarListaGuardada(id) {
    const lista = listaPorId(id);
    if (!lista) return;
    if (!confirm('¿Eliminar la lista "' + lista.nombre + '"?')) return;
    listasGuardadas = listasGuardadas.filter((l) => l !== lista);
    guardarListasEnAlmacenamiento();
    listaSeleccionadaId = 'cola';
    renderizarVistaPlaylists();
}

// --- Dibujo ---
// La duración de una entrada en cualquiera de las dos formas de pista (texto del
// catálogo o segundos del aviso de la biblioteca); null sin ninguna.
function segundosDeEntrada(p) {
    const d = duracionDePista(p);
    return d !== null && d > 0 ? d : null;
}

function entradaNav(clase, activo, icono, nombre, cuenta, alElegir) {
    const e = nodo('div', 'pl-nav-item ' + clase + (activo ? ' activo' : ''));
    if (icono) e.appendChild(nodo('span', 'pl-nav-icono', icono));
    e.appendChild(nodo('span', 'pl-nav-nombre', nombre));
    e.appendChild(nodo('span', 'pl-nav-cuenta', cuenta));
    e.addEventListener('click', alElegir);
    return e;
}

function filaEntrada(p, i, lista) {
    const fila = nodo('div', 'pl-fila');
    fila.dataset.indice = String(i);
    if (!lista && modoReproduccionCola && i === colaIdxActual) fila.classList.add('sonando');
    fila.appendChild(nodo('span', 'pl-num', '#' + (i + 1)));
    fila.appendChild(nodo('span', 'pl-titulo', p.titulo || ''));
    fila.appendChild(nodo('span', 'pl-artista', p.artista || ''));
    fila.appendChild(nodo('span', 'pl-album', p.album_titulo || p.album || '-'));
    const fmt = nodo('span', 'pl-formato');
    fmt.appendChild(nodo('span', 'chip-formato', chipFormato(p)));
    fila.appendChild(fmt);
    const s = segundosDeEntrada(p);
    fila.appendChild(nodo('span', 'pl-dur', s === null ? '' : formatoTiempo(s, false)));
    fila.appendChild(boton('fila-accion pl-quitar', '✕', () => quitarPistaDeLista(i), 'Quitar de la lista'));
    fila.addEventListener('click', () => reproducirPistaDeLista(i, lista ? lista.id : 'cola'));
    return fila;
}

function renderizarVistaPlaylists() {
    const cont = elementoPorId('contenedor-playlists');
    if (!cont) return;
    if (listaSeleccionadaId !== 'cola' && !listaPorId(listaSeleccionadaId)) listaSeleccionadaId = 'cola';
    const lista = listaActiva();
    const entradas = lista ? lista.pistas : colaReproduccion;

    const nav = nodo('div', 'pl-nav');
    const cabNav = nodo('div', 'pl-nav-cabecera');
    cabNav.appendChild(nodo('span', 'pl-nav-titulo', 'LISTAS'));
    cabNav.appendChild(boton('lib-mode-btn', '+ Nueva', crearNuevaListaDialogo));
    nav.appendChild(cabNav);
    nav.appendChild(entradaNav('pl-nav-cola', !lista, '⚡', 'Cola Actual', String(colaReproduccion.length),
        () => seleccionarListaNav('cola')));
    listasGuardadas.forEach((l) => {
        const e = entradaNav('pl-nav-lista', lista === l, null, l.nombre, String(l.pistas.length), () => seleccionarListaNav(l.id));
        e.dataset.listaId = l.id;
        e.appendChild(boton('fila-accion pl-nav-quitar', '✕', () => eliminarListaGuardada(l.id), 'Eliminar la lista'));
        nav.appendChild(e);
    });

    const panel = nodo('div', 'pl-panel');
    const cab = nodo('div', 'pl-cabecera');
    cab.appendChild(nodo('div', 'pl-sello', lista ? 'LISTA DE REPRODUCCIÓN GUARDADA' : 'COLA TEMPORAL ACTIVA • SILICIO WASAPI'));
    cab.appendChild(nodo('div', 'pl-titulo-lista', lista ? lista.nombre : 'Cola de Reproducción Activa'));
    const segundos = entradas.reduce((acc, p) => acc + (segundosDeEntrada(p) ?? DURACION_SIN_DATO_S), 0);
    cab.appendChild(nodo('div', 'pl-resumen', entradas.length + ' pistas • ' + Math.round(segundos / 60) + ' minutos de audio'));
    const acciones = nodo('div', 'pl-acciones');
    acciones.appendChild(boton('lib-mode-btn activo', 'Reproducir Todo', reproducirListaActivaDesdeInicio));
    if (!lista) acciones.appendChild(boton('lib-mode-btn', 'Guardar como Lista...', guardarColaComoListaDialogo));
    acciones.appendChild(boton('lib-mode-btn', 'Vaciar Cola', vaciarColaActual));
    cab.appendChild(acciones);
    panel.appendChild(cab);

    const filas = nodo('div', 'pl-filas');
    if (entradas.length === 0) {
        const vacia = nodo('div', 'pl-vacia');
        vacia.appendChild(nodo('div', 'pl-vacia-titulo', 'Esta lista no tiene canciones'));
        vacia.appendChild(nodo('div', 'pl-vacia-pista', 'Usa los botones "➕ Cola" de los discos y de la tabla para añadir temas.'));
        filas.appendChild(vacia);
    } else {
        entradas.forEach((p, i) => filas.appendChild(filaEntrada(p, i, lista)));
    }
    panel.appendChild(filas);
    cont.replaceChildren(nav, panel);
}
