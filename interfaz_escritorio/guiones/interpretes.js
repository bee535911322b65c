// Lista de intérpretes (sintetizada de los álbumes y completada por el
// servidor), la línea de estadísticas de la biblioteca y los chips de género.

function idInterprete(nombre) {
    return String(nombre).toLowerCase().replace(/[^a-z0-9]+/g, '-');
}

function actualizarInterpretesDesdeAlbumes(albumes) {
    const fuente = Array.isArray(albumes) && albumes.length > 0 ? albumes : bibliotecaAlbumes;
    if (!Array.isArray(fuente) || fuente.length === 0 || !existeFuncion('agruparColeccionesPorArtista')) {
        return bibliotecaInterpretes;
    }
    try {
        const registros = agruparColeccionesPorArtista(fuente).map((g) => ({
            id: idInterprete(g.nombre),
            nombre: g.nombre,
            pais: null,
            idioma: null,
            genero_principal: g.generos.size > 0 ? [...g.generos][0] : 'Varios',
            biografia: 'Colección de ' + g.albumes.length + ' disco(s) con ' + g.totalPistas + ' temas disponibles en la biblioteca.',
            foto_local: null,
            foto_url: g.caratulaPrincipal || null,
            total_albumes: g.albumes.length,
            total_pistas: g.totalPistas
        }));
        if (registros.length > 0) bibliotecaInterpretes = registros;
    } catch (e) {
        console.warn('Aviso sintetizando intérpretes desde álbumes:', e);
    }
    return bibliotecaInterpretes;
}

function mezclarInterpretes(locales, delServidor) {
    const porNombre = new Map();
    const porId = new Map();
    delServidor.forEach((e) => {
        if (!e || typeof e !== 'object') return;
        if (e.nombre != null) porNombre.set(String(e.nombre).toLowerCase(), e);
        if (e.id != null) porId.set(String(e.id).toLowerCase(), e);
    });
    const conValor = (v) => v !== undefined && v !== null && v !== '';
    locales.forEach((l) => {
        const e = porNombre.get(String(l.nombre).toLowerCase()) || porId.get(String(l.id).toLowerCase());
        if (!e) return;
        ['foto_local', 'biografia', 'pais', 'genero_principal'].forEach((k) => { if (conValor(e[k])) l[k] = e[k]; });
    });
    const nombres = new Set(locales.map((l) => String(l.nombre).toLowerCase()));
    delServidor.forEach((e) => {
        if (!e || typeof e !== 'object' || e.nombre == null) return;
        const n = String(e.nombre).toLowerCase();
        if (nombres.has(n)) return;
        nombres.add(n);
        locales.push(e);
    });
    return locales;
}

// La biblioteca no tiene un modo de intérpretes propio (el modo "artists" se
// muestra como álbumes): la lista queda en bibliotecaInterpretes para quien la use.

async function cargarInterpretesDeServidor() {
    let ruta = '/api/interpretes';
    if (filtroGeneroActual && filtroGeneroActual !== 'Todos') ruta += '?genero=' + encodeURIComponent(filtroGeneroActual);
    let r;
    let d;
    try {
        r = await fetch(API_BASE + ruta);
        if (!r.ok) return;
        d = await r.json();
    } catch (e) {
        console.error('Error cargando intérpretes:', e);
        if ((!Array.isArray(bibliotecaInterpretes) || bibliotecaInterpretes.length === 0) && bibliotecaAlbumes.length > 0) {
            actualizarInterpretesDesdeAlbumes();
        }
        return;
    }
    if (Array.isArray(d) && d.length > 0) {
        bibliotecaInterpretes = Array.isArray(bibliotecaInterpretes) && bibliotecaInterpretes.length > 0
            ? mezclarInterpretes(bibliotecaInterpretes, d) : d;
    } else if (bibliotecaAlbumes.length > 0) {
        actualizarInterpretesDesdeAlbumes();
    }
}

async function cargarEstadisticasDeServidor() {
    try {
        const r = await fetch(API_BASE + '/api/estadisticas');
        if (!r.ok) return;   // una respuesta de error no cambia nada
        actualizarEstadisticasUI(await r.json());
    } catch (e) {
        console.error('Error cargando estadísticas:', e);
    }
}

var ultimasEstadisticas = null;

// La línea de contadores de la biblioteca con las últimas estadísticas; false sin ellas.
function dibujarLineaEstadisticas() {
    const linea = elementoPorId('contador-pistas-label');
    if (!linea || !ultimasEstadisticas) return false;
    const s = ultimasEstadisticas;
    const cuenta = (v) => (typeof v === 'number' && isFinite(v) ? v : 0);
    const wal = nodo('b', 'contador-wal', '⚡ SQL WAL');
    wal.style.color = '#00E5FF';
    const partes = [wal];
    [[s.total_interpretes, ' Intérpretes'], [s.total_albumes, ' Álbumes'], [s.total_pistas, ' Pistas']].forEach(([n, rotulo]) => {
        partes.push(document.createTextNode(' • '), nodo('b', null, cuenta(n)), document.createTextNode(rotulo));
    });
    linea.replaceChildren(...partes);
    return true;
}

function actualizarEstadisticasUI(stats) {
    const s = stats && typeof stats === 'object' ? stats : {};
    ultimasEstadisticas = s;
    const campo = elementoPorId('filtro-busqueda');
    if (!campo || campo.value.trim() === '') dibujarLineaEstadisticas();
    escribirTexto('cfg-num-albumes', typeof s.total_albumes === 'number' ? s.total_albumes : bibliotecaAlbumes.length);
    escribirTexto('cfg-num-pistas', typeof s.total_pistas === 'number' ? s.total_pistas : bibliotecaPistas.length);
    if (Array.isArray(s.generos) && s.generos.length > 0) renderizarChipsGeneros(s.generos);
}

// Cada género es un texto, o {genero, rotulo} cuando el chip muestra otro nombre.
function renderizarChipsGeneros(generos) {
    const barra = elementoPorId('barra-filtros-tags');
    if (!barra) return;
    const favoritos = elementoPorId('tag-filtro-favoritos');
    const actual = String(filtroGeneroActual || 'Todos').toLowerCase();
    const chip = (genero, rotulo) => {
        const c = nodo('button', 'tag-chip' + (String(genero).toLowerCase() === actual ? ' active' : ''), rotulo);
        c.dataset.genero = genero;
        c.addEventListener('click', () => seleccionarFiltroGenero(genero, c));
        return c;
    };
    const hijos = [nodo('span', 'barra-filtros-rotulo', 'Género:'), chip('Todos', 'Todos')];
    if (favoritos) hijos.push(favoritos);
    (Array.isArray(generos) ? generos : []).forEach((g) => {
        const genero = g && typeof g === 'object' ? g.genero : g;
        if (typeof genero !== 'string' || genero.trim() === '') return;
        hijos.push(chip(genero, g && typeof g === 'object' ? g.rotulo : genero));
    });
    barra.replaceChildren(...hijos);
}

function seleccionarFiltroGenero(genero, el) {
    filtroGeneroActual = genero || 'Todos';
    // El chip de favoritos es otro filtro: conserva su marca.
    document.querySelectorAll('.tag-chip:not(#tag-filtro-favoritos)').forEach((c) => c.classList.remove('active'));
    if (el) el.classList.add('active');
    filtrarBiblioteca();
}
