// Vista de la biblioteca: la vitrina de discos (por intérprete o todos), la tabla
// de temas, el buscador, el cajón del álbum con su libreto y el escaneo
// diferencial. Todo texto de la biblioteca, de las etiquetas o de la web entra
// en la página como texto (textContent), nunca como marcado.

var CLAVE_STATS_AFINIDAD = 'ridazer_stats_afinidad';
var CLAVE_CRITERIO_ORDEN = 'ridazer_criterio_orden';
var TEXTOS_SIN_ARTISTA = ['Artista Desconocido', 'Artista Audiófilo'];
var CARATULA_VIEJA = 'data:image/png;base64,iVBORw0KGgo';
var GENEROS_FIJOS = [['Rock', 'Rock'], ['Metal', 'Metal'], ['Progressive', 'Prog Rock'], ['Jazz', 'Jazz'],
    ['Folk', 'Folk'], ['Blues', 'Blues'], ['Pop', 'Pop'], ['Classical', 'Clásica']];
var LOTE_FILAS_TABLA = 400;
// Direcciones de los servicios en línea: las que inyecta el programa
// (RIDAZER_URL_ITUNES, RIDAZER_URL_WIKIPEDIA_ES, RIDAZER_URL_WIKIPEDIA_EN);
// sin ellas, las reales.
var BASE_ITUNES = direccionInyectada(window.URL_ITUNES_NATIVO, 'https://itunes.apple.com');
var BASE_WIKIPEDIA_ES = direccionInyectada(window.URL_WIKIPEDIA_ES_NATIVO, 'https://es.wikipedia.org');
var BASE_WIKIPEDIA_EN = direccionInyectada(window.URL_WIKIPEDIA_EN_NATIVO, 'https://en.wikipedia.org');
var TITULO_REPOSO = 'Do Zevovav Studio';

var modoAgrupacionDiscoteca = 'agrupado';
var criterioOrdenDiscoteca = almacenamientoSeguro.getItem(CLAVE_CRITERIO_ORDEN, 'uso') === 'alfabetico' ? 'alfabetico' : 'uso';
var artistaColeccionSeleccionado = null;

var _albumesFiltrados = [];
var _pistasFiltradas = [];
var _loteTabla = 0;
var _colacion = new Intl.Collator('es', { sensitivity: 'base' });

function nodo(etiqueta, clase, texto) {
    const el = document.createElement(etiqueta);
    if (clase) el.className = clase;
    if (texto !== undefined && texto !== null) el.textContent = String(texto);
    return el;
}

function boton(clase, texto, accion, titulo) {
    const b = nodo('button', clase, texto);
    if (titulo) b.title = titulo;
    b.addEventListener('click', (ev) => { ev.stopPropagation(); accion(ev); });
    return b;
}

// El doble clic de una fila, salvo el que cae sobre uno de sus propios controles:
// esos ya hicieron lo suyo con cada clic.
var CONTROLES_DE_FILA = 'button, input, select, textarea, a, label';

function alDobleClicFila(fila, accion) {
    fila.addEventListener('dblclick', (ev) => {
        const control = ev.target && ev.target.closest ? ev.target.closest(CONTROLES_DE_FILA) : null;
        if (control && fila.contains(control)) return;
        accion(ev);
    });
}

// Minúsculas, sin acentos ni marcas combinantes, sin blancos en los bordes.
function normalizarTextoBusqueda(t) {
    return (t == null ? '' : String(t)).toLowerCase().normalize('NFD').replace(/[\u0300-\u036f]/g, '').trim();
}

function esTextoSinArtista(n) {
    const l = (n == null ? '' : String(n)).trim().toLowerCase();
    return l === '' || TEXTOS_SIN_ARTISTA.some((t) => t.toLowerCase() === l);
}

function normalizarNombreArtista(nombre) {
    let n = (nombre == null ? '' : String(nombre)).trim();
    n = n.replace(/^\d{4}\s*[-_]?\s*/, '').trim();
    if (esTextoSinArtista(n)) return 'Artista Desconocido';
    return n;
}

// --- Estadísticas de uso ---
function leerStatsAfinidad() {
    try {
        const v = JSON.parse(almacenamientoSeguro.getItem(CLAVE_STATS_AFINIDAD, '{}'));
        return {
            albumes: (v && typeof v.albumes === 'object' && v.albumes) ? v.albumes : {},
            artistas: (v && typeof v.artistas === 'object' && v.artistas) ? v.artistas : {}
        };
    } catch (e) {
        return { albumes: {}, artistas: {} };
    }
}

function claveAlbumStats(album) {
    if (album.id !== undefined && album.id !== null && album.id !== '') return String(album.id);
    return String(album.artista || '') + '___' + String(album.titulo || '');
}

function registrarReproduccionInteligente(pista, album) {
    const stats = leerStatsAfinidad();
    const ahora = Date.now();
    const sumar = (mapa, clave) => {
        const v = mapa[clave] && typeof mapa[clave] === 'object' ? mapa[clave] : { count: 0 };
        mapa[clave] = { count: (Number(v.count) || 0) + 1, lastPlayed: ahora };
    };
    if (album) sumar(stats.albumes, claveAlbumStats(album));
    const artista = normalizarNombreArtista((album && album.artista) || (pista && pista.artista));
    if (!esTextoSinArtista(artista)) sumar(stats.artistas, artista.toLowerCase());
    almacenamientoSeguro.setItem(CLAVE_STATS_AFINIDAD, JSON.stringify(stats));
}

function horasDesde(ms) { return (Date.now() - Number(ms)) / 3600000; }

function puntuacionAlbum(album, stats) {
    const s = stats.albumes[claveAlbumStats(album)];
    let p = 0;
    if (s && Number(s.count) > 0) {
        p += 15 * Number(s.count);
        const h = horasDesde(s.lastPlayed);
        p += h < 24 ? 50 : h < 168 ? 30 : h < 720 ? 15 : 5;
    }
    if (album.favorito) p += 35;
    else if (Array.isArray(album.pistas) && album.pistas.some((t) => t && t.favorito)) p += 20;
    return p;
}

function puntuacionGrupo(grupo, stats) {
    const s = stats.artistas[grupo.nombre.toLowerCase()];
    let p = grupo.albumes.reduce((acc, a) => acc + puntuacionAlbum(a, stats), 0);
    if (s && Number(s.count) > 0) {
        p += 12 * Number(s.count);
        const h = horasDesde(s.lastPlayed);
        p += h < 24 ? 60 : h < 168 ? 35 : h < 720 ? 15 : 0;
    }
    return p;
}

function escuchasDeAlbum(album, stats) {
    const s = stats.albumes[claveAlbumStats(album)];
    return s ? Number(s.count) || 0 : 0;
}

// --- Carátulas ---
function urlCaratulaPropia(obj) {
    const c = obj && obj.caratula;
    if (typeof c === 'string' && c !== '') {
        if (c.startsWith(CARATULA_VIEJA)) return null;
        if (c.startsWith('http://') || c.startsWith('https://')) return c;
        if (c.startsWith('/api/caratula')) return API_BASE + c;
    }
    if (obj && obj.ruta_caratula) return urlCaratulaServidor(obj.artista, obj.titulo || obj.album);
    return null;
}

function urlCaratulaServidor(artista, album) {
    return API_BASE + '/api/caratula?artista=' + encodeURIComponent(artista || '') +
        '&album=' + encodeURIComponent(album || '');
}

function obtenerUrlCaratula(obj, esPista = false) {
    if (!obj) return null;
    const propia = urlCaratulaPropia(esPista ? { caratula: obj.caratula, ruta_caratula: obj.ruta_caratula,
        artista: obj.artista, titulo: obj.album_titulo || obj.album } : obj);
    if (propia) return propia;
    if (esPista) {
        const nombre = textoComparable(obj.album_titulo || obj.album);
        const album = nombre === '' ? null : bibliotecaAlbumes.find((a) => textoComparable(a.titulo) === nombre);
        const delAlbum = album ? urlCaratulaPropia(album) : null;
        if (delAlbum) return delAlbum;
    }
    const artista = obj.artista;
    const album = esPista ? (obj.album_titulo || obj.album) : (obj.titulo || obj.album);
    if (artista && album) return urlCaratulaServidor(artista, album);
    return null;
}

// Portada sobre el disco de 78: si la imagen no carga, se oculta y queda el disco.
function portadaConDisco(url, clase) {
    const caja = nodo('div', clase || 'portada-78');
    caja.appendChild(nodo('div', 'disco-78'));
    if (url) {
        const img = document.createElement('img');
        img.loading = 'lazy';
        img.alt = '';
        img.addEventListener('error', () => { img.style.display = 'none'; });
        img.src = url;
        caja.appendChild(img);
    }
    return caja;
}

// --- Agrupación por intérprete ---
function artistaDeAlbum(album) {
    let artista = (album.artista == null ? '' : String(album.artista)).trim();
    if (esTextoSinArtista(artista)) {
        artista = '';
        for (const p of (Array.isArray(album.pistas) ? album.pistas : [])) {
            if (p && !esTextoSinArtista(p.artista)) { artista = String(p.artista).trim(); break; }
        }
    }
    if (artista === '' || normalizarNombreArtista(artista) === 'Artista Desconocido') {
        const titulo = album.titulo == null ? '' : String(album.titulo);
        artista = titulo.includes(' - ') ? titulo.split(' - ')[0].trim() : '';
    }
    return artista === '' ? 'Artista Audiófilo' : artista;
}

// El intérprete con que llegó cada álbum, antes de que la carga o la agrupación
// escriban el suyo: el cajón decide con él si el título trae el intérprete delante.
var _artistaLeidoDeAlbum = new WeakMap();

// Escribe en el álbum el intérprete de la agrupación; el primero que traía queda guardado.
function fijarArtistaDeAlbum(album) {
    if (!_artistaLeidoDeAlbum.has(album)) _artistaLeidoDeAlbum.set(album, album.artista);
    album.artista = artistaDeAlbum(album);
}

function agruparColeccionesPorArtista(albumes) {
    const stats = leerStatsAfinidad();
    const grupos = new Map();
    (albumes || bibliotecaAlbumes).forEach((album) => {
        fijarArtistaDeAlbum(album);
        const nombre = normalizarNombreArtista(album.artista);
        const clave = nombre.toLowerCase();
        let g = grupos.get(clave);
        if (!g) {
            g = { nombre, albumes: [], totalPistas: 0, caratulaPrincipal: null, generos: new Set(), anios: [] };
            grupos.set(clave, g);
        }
        g.albumes.push(album);
        g.totalPistas += Array.isArray(album.pistas) ? album.pistas.length : (Number(album.total_pistas) || 1);
        if (!g.caratulaPrincipal) g.caratulaPrincipal = obtenerUrlCaratula(album);
        if (album.genero) g.generos.add(String(album.genero));
        if (album.anio) g.anios.push(album.anio);
    });
    const lista = [...grupos.values()];
    ordenarAlbumes(lista, stats, true);
    lista.forEach((g) => ordenarAlbumes(g.albumes, stats, false));
    return lista;
}

function ordenarAlbumes(lista, stats, sonGrupos) {
    const nombre = (x) => sonGrupos ? x.nombre : (x.titulo || '');
    if (criterioOrdenDiscoteca === 'alfabetico') {
        lista.sort((a, b) => _colacion.compare(nombre(a), nombre(b)));
        return lista;
    }
    const puntos = new Map(lista.map((x) => [x, sonGrupos ? puntuacionGrupo(x, stats) : puntuacionAlbum(x, stats)]));
    lista.sort((a, b) => (puntos.get(b) - puntos.get(a)) || _colacion.compare(nombre(a), nombre(b)));
    return lista;
}

// --- Cargador ---
var _loader = { inicio: 0, reloj: null, barra: 35, ultimoPaso: 0 };

function textoTiempoLoader(ms) {
    return ms < 1000 ? Math.round(ms) + ' ms' : (ms / 1000).toFixed(2) + ' s';
}

function mostrarLoaderBiblioteca(titulo, subtexto) {
    const el = elementoPorId('loader-pantalla-biblioteca');
    if (!el) return;
    escribirTexto('loader-titulo', titulo || 'Cargando biblioteca...');
    escribirTexto('loader-subtexto', (typeof subtexto === 'string' && subtexto !== '') ? subtexto : 'Lectura Lock-Free SQLite WAL');
    el.style.display = 'flex';
    _loader.inicio = performance.now();
    _loader.barra = 35;
    _loader.ultimoPaso = _loader.inicio;
    if (_loader.reloj) clearInterval(_loader.reloj);
    _loader.reloj = setInterval(() => {
        const ahora = performance.now();
        escribirTexto('loader-tiempo', textoTiempoLoader(ahora - _loader.inicio));
        _loader.barra = Math.min(95, 35 + Math.floor((ahora - _loader.inicio) / 25));
        const p = elementoPorId('loader-progreso');
        if (p) p.style.width = _loader.barra + '%';
    }, 30);
}

function ocultarLoaderBiblioteca(albumes, pistas) {
    const el = elementoPorId('loader-pantalla-biblioteca');
    if (_loader.reloj) { clearInterval(_loader.reloj); _loader.reloj = null; }
    if (!el || el.style.display === 'none') return;
    const ms = performance.now() - _loader.inicio;
    const p = elementoPorId('loader-progreso');
    if (p) p.style.width = '100%';
    escribirTexto('loader-tiempo', textoTiempoLoader(ms) + ' (Real)');
    if (typeof albumes === 'number' && typeof pistas === 'number') {
        escribirTexto('loader-titulo', '✓ Sintonizados: ' + albumes + ' álbumes • ' + pistas + ' pistas');
        escribirTexto('loader-subtexto', 'SQLite WAL • Carga en ' + textoTiempoLoader(ms));
    }
    if (ms < 150) el.style.display = 'none';
    else setTimeout(() => { el.style.display = 'none'; }, 120);
}

// --- Carga ---
var _cargandoBiblioteca = false;

function listaDeAlbumes(datos) {
    if (Array.isArray(datos)) return datos;
    return (datos && Array.isArray(datos.albumes)) ? datos.albumes : null;
}

async function cargarBiblioteca() {
    if (_cargandoBiblioteca) return;
    _cargandoBiblioteca = true;
    const guarda = setTimeout(() => ocultarLoaderBiblioteca(), 8000);
    try {
        const inicial = window.BIBLIOTECA_INICIAL;
        if (inicial && typeof inicial === 'object' && typeof inicial.directorio_raiz === 'string') {
            rutaBibliotecaActual = inicial.directorio_raiz;
            const campo = elementoPorId('cfg-input-ruta');
            if (campo) campo.value = rutaBibliotecaActual;
        }
        const lista = listaDeAlbumes(inicial);
        if (lista && lista.length > 0 && bibliotecaAlbumes.length === 0) {
            procesarYRenderizarColeccion(lista);
            actualizarChipConexion(true);
            llamarSiExiste('cargarEstadisticasDeServidor');
            llamarSiExiste('cargarInterpretesDeServidor');
            return;
        }
        if (bibliotecaAlbumes.length === 0) mostrarLoaderBiblioteca('Cargando biblioteca...');
        const [, respuesta] = await Promise.all([
            existeFuncion('cargarEstadisticasDeServidor') ? Promise.resolve(window.cargarEstadisticasDeServidor()).catch(() => null) : null,
            fetch(API_BASE + '/api/albumes')
        ]);
        if (!respuesta.ok) throw new Error('HTTP ' + respuesta.status);
        const albumes = listaDeAlbumes(await respuesta.json()) || [];
        actualizarChipConexion(true);
        if (albumes.length > 0) procesarYRenderizarColeccion(albumes);
        ocultarLoaderBiblioteca(bibliotecaAlbumes.length, bibliotecaPistas.length);
        llamarSiExiste('cargarInterpretesDeServidor');
    } catch (e) {
        console.warn('[Biblioteca] No se pudo cargar la biblioteca:', e);
        ocultarLoaderBiblioteca();
    } finally {
        clearTimeout(guarda);
        _cargandoBiblioteca = false;
    }
}

function recibirBibliotecaActualizada(datos) {
    if (!datos || typeof datos !== 'object' || !Array.isArray(datos.albumes)) return;
    if (typeof datos.directorio_raiz === 'string') rutaBibliotecaActual = datos.directorio_raiz;
    procesarYRenderizarColeccion(datos.albumes);
}

// Claves de búsqueda de cada álbum y pista: una sola vez por carga.
function prepararClavesBusqueda() {
    bibliotecaAlbumes.forEach((a) => {
        const partes = [a.titulo, a.artista, normalizarNombreArtista(a.artista)];
        (Array.isArray(a.pistas) ? a.pistas : []).forEach((p) => { if (p) partes.push(p.titulo, p.artista); });
        Object.defineProperty(a, '_claveBusqueda', {
            value: partes.map(normalizarTextoBusqueda).join('\u0001'), writable: true, configurable: true, enumerable: false
        });
    });
    bibliotecaPistas.forEach((p) => {
        Object.defineProperty(p, '_claveBusqueda', {
            value: [p.titulo, p.artista, p.album_titulo].map(normalizarTextoBusqueda).join('\u0001'),
            writable: true, configurable: true, enumerable: false
        });
    });
}

function procesarYRenderizarColeccion(albumes) {
    bibliotecaAlbumes = Array.isArray(albumes) ? albumes : [];
    const pistas = [];
    bibliotecaAlbumes.forEach((album) => {
        fijarArtistaDeAlbum(album);
        const portada = urlCaratulaPropia(album);
        (Array.isArray(album.pistas) ? album.pistas : []).forEach((p) => {
            if (!p || typeof p !== 'object') return;
            if (portada) p.caratula = portada;
            p.album_id = album.id;
            p.album_titulo = album.titulo;
            pistas.push(p);
        });
    });
    bibliotecaPistas = pistas;
    _indicePistas = new Map(pistas.map((p, i) => [p, i]));
    prepararClavesBusqueda();
    llamarSiExiste('actualizarInterpretesDesdeAlbumes', bibliotecaAlbumes);
    filtrarBiblioteca();
    llamarSiExiste('cargarDatosDigicomPistaActiva');
    llamarSiExiste('renderizarMediaBin');
    if (bibliotecaPistas.length > 0) {
        if (!pistaActivaGlobal) {
            const p = bibliotecaPistas[pistaActivaIdx] || bibliotecaPistas[0];
            const lbl = elementoPorId('lbl-titulo');
            if (lbl && lbl.textContent === 'Cargando biblioteca...') {
                escribirTexto('lbl-titulo', p.titulo || '');
                escribirTexto('lbl-artista', p.artista || '');
            }
        }
    } else {
        escribirTexto('lbl-titulo', TITULO_REPOSO);
        escribirTexto('lbl-artista', 'Selecciona una pista o carpeta en ⚙️');
    }
}

// --- Búsqueda y filtros ---
function filtrarBiblioteca() {
    const campo = elementoPorId('filtro-busqueda');
    const crudo = campo ? campo.value : '';
    const q = normalizarTextoBusqueda(crudo);
    const limpiar = elementoPorId('btn-limpiar-busqueda');
    if (limpiar) limpiar.style.display = crudo === '' ? 'none' : '';
    const soloFav = typeof filtroFavoritosActivo !== 'undefined' && filtroFavoritosActivo === true;
    const genero = normalizarTextoBusqueda(filtroGeneroActual || 'Todos');
    const todos = genero === 'todos';
    _albumesFiltrados = bibliotecaAlbumes.filter((a) => {
        if (soloFav && !a.favorito && !(Array.isArray(a.pistas) && a.pistas.some((p) => p && p.favorito))) return false;
        if (q !== '' && !(a._claveBusqueda || '').includes(q)) return false;
        return todos || normalizarTextoBusqueda(a.genero).includes(genero);
    });
    _pistasFiltradas = bibliotecaPistas.filter((p) =>
        (!soloFav || p.favorito) && (q === '' || (p._claveBusqueda || '').includes(q)));
    if (q !== '') artistaColeccionSeleccionado = null;
    // Sin búsqueda, la línea de las estadísticas del servidor cuando ya llegaron.
    if (q !== '') {
        escribirTexto('contador-pistas-label', 'FILTRO: "' + crudo.trim() + '" • ' + _albumesFiltrados.length +
            ' Álbumes • ' + _pistasFiltradas.length + ' Temas');
    } else if (llamarSiExiste('dibujarLineaEstadisticas') !== true) {
        escribirTexto('contador-pistas-label', 'SQL WAL • ' + bibliotecaAlbumes.length + ' Álbumes • ' + bibliotecaPistas.length + ' Temas');
    }
    renderizarAlbumes();
    renderizarTabla();
}

function limpiarBusquedaBiblioteca() {
    const campo = elementoPorId('filtro-busqueda');
    if (!campo) return;
    campo.value = '';
    filtrarBiblioteca();
    campo.focus();
}

// Los ocho chips fijos hasta que las estadísticas traigan los géneros de la biblioteca.
function dibujarChipsGeneroFijos() {
    const barra = elementoPorId('barra-filtros-tags');
    if (!barra || barra.querySelector('.tag-chip[data-genero]')) return;
    llamarSiExiste('renderizarChipsGeneros', GENEROS_FIJOS.map(([genero, rotulo]) => ({ genero, rotulo })));
}

// --- Modos ---
function cambiarModoBiblioteca(modo) {
    modoBibliotecaActual = modo === 'table' || modo === 'playlists' ? modo : 'albums';
    cerrarDrawerAlbum();
    const ver = (id, v) => { const el = elementoPorId(id); if (el) el.style.display = v ? '' : 'none'; };
    ver('contenedor-albums', modoBibliotecaActual === 'albums');
    ver('contenedor-tabla', modoBibliotecaActual === 'table');
    ver('contenedor-playlists', modoBibliotecaActual === 'playlists');
    ver('bib-sub-agrupacion', modoBibliotecaActual === 'albums');
    ver('bib-sub-orden', modoBibliotecaActual === 'albums');
    ['albums', 'table', 'playlists'].forEach((m) => {
        const b = elementoPorId('btn-mode-' + m);
        if (b) b.classList.toggle('activo', m === modoBibliotecaActual);
    });
    if (modoBibliotecaActual === 'playlists') llamarSiExiste('renderizarVistaPlaylists');
}

function conmutarModoAgrupacionDiscoteca(modo) {
    modoAgrupacionDiscoteca = modo === 'plano' ? 'plano' : 'agrupado';
    artistaColeccionSeleccionado = null;
    elementoPorId('btn-sub-agrupado')?.classList.toggle('activo', modoAgrupacionDiscoteca === 'agrupado');
    elementoPorId('btn-sub-plano')?.classList.toggle('activo', modoAgrupacionDiscoteca === 'plano');
    renderizarAlbumes();
}

function actualizarBotonesCriterioOrden() {
    elementoPorId('btn-orden-uso')?.classList.toggle('activo', criterioOrdenDiscoteca === 'uso');
    elementoPorId('btn-orden-alfa')?.classList.toggle('activo', criterioOrdenDiscoteca === 'alfabetico');
}

function conmutarCriterioOrden(criterio) {
    criterioOrdenDiscoteca = criterio === 'alfabetico' ? 'alfabetico' : 'uso';
    almacenamientoSeguro.setItem(CLAVE_CRITERIO_ORDEN, criterioOrdenDiscoteca);
    actualizarBotonesCriterioOrden();
    filtrarBiblioteca();
    llamarSiExiste('mostrarNotificacionToast', criterioOrdenDiscoteca === 'uso'
        ? 'Orden Inteligente Activado • Discos más reproducidos en primer lugar'
        : 'Orden Alfabético Activado • Clasificación A-Z');
}

// --- Vitrina ---
function albumEstaSonando(album) {
    if (!album) return false;
    if (albumEnReproduccionActual === album) return true;
    if (albumEnReproduccionActual && album.id !== undefined && album.id !== null &&
        String(albumEnReproduccionActual.id) === String(album.id)) return true;
    return !!pistaActivaGlobal && Array.isArray(album.pistas) &&
        indicePistaEnLista(album.pistas, pistaActivaGlobal, false) >= 0;
}

function tarjetaAlbum(album, stats) {
    const card = nodo('div', 'album-card');
    card.dataset.albumId = album.id == null ? '' : String(album.id);
    card.dataset.artistaNombre = album.artista == null ? '' : String(album.artista);
    if (albumEstaSonando(album)) card.classList.add('disco-activo-sonando');
    const portada = portadaConDisco(obtenerUrlCaratula(album), 'portada-78 album-card-disco');
    const capa = nodo('div', 'card-acciones');
    capa.appendChild(boton('card-accion', '▶', () => {
        if (Array.isArray(album.pistas) && album.pistas.length > 0) reproducirPistaDeAlbum(album, 0);
    }, 'Reproducir el disco'));
    capa.appendChild(boton('card-accion', '➕', () => llamarSiExiste('encolarAlbumCompleto', album), 'Encolar el disco'));
    const corazon = boton('card-accion card-like' + (album.favorito ? ' activo' : ''), '♥',
        () => llamarSiExiste('conmutarLikeAlbum', album), 'Favorito');
    if (album.id !== undefined && album.id !== null) corazon.id = 'btn-like-alb-' + album.id;
    llamarSiExiste('dibujarCorazonAlbum', corazon, album.favorito === true);
    capa.appendChild(corazon);
    portada.appendChild(capa);
    card.appendChild(portada);
    const n = Array.isArray(album.pistas) ? album.pistas.length : (Number(album.total_pistas) || 0);
    card.appendChild(nodo('div', 'album-card-badge', n + (n === 1 ? ' PISTA' : ' TRACKS')));
    card.appendChild(nodo('div', 'album-card-titulo', album.titulo || 'Álbum Desconocido'));
    card.appendChild(nodo('div', 'album-card-artista', album.artista || 'Artista Audiófilo'));
    const escuchas = escuchasDeAlbum(album, stats);
    if (escuchas > 0) card.appendChild(nodo('div', 'album-card-escuchas', escuchas + (escuchas === 1 ? ' escucha' : ' escuchas')));
    card.addEventListener('click', () => abrirDrawerAlbum(album));
    return card;
}

function pistasDeGrupo(grupo) {
    const lista = [];
    grupo.albumes.forEach((a) => (Array.isArray(a.pistas) ? a.pistas : []).forEach((p) => { if (p) lista.push(p); }));
    return lista;
}

function reproducirColeccion(grupo) {
    const pistas = pistasDeGrupo(grupo);
    if (pistas.length === 0) return;
    if (typeof colaReproduccion !== 'undefined') {
        colaReproduccion = pistas.slice();
        colaIdxActual = 0;
        modoReproduccionCola = true;
        llamarSiExiste('actualizarBadgeCola');
    }
    seleccionarPista(pistas[0]);
    llamarSiExiste('mostrarNotificacionToast', '▶ Colección ' + grupo.nombre + ': ' + grupo.albumes.length +
        ' álbumes • ' + pistas.length + ' temas');
}

function encolarColeccion(grupo) {
    const pistas = pistasDeGrupo(grupo);
    if (typeof colaReproduccion === 'undefined' || pistas.length === 0) return;
    colaReproduccion.push(...pistas);
    llamarSiExiste('actualizarBadgeCola');
    llamarSiExiste('mostrarNotificacionToast', '✓ Colección encolada: ' + grupo.nombre + ' (' + pistas.length + ' temas)');
}

function tarjetaGrupo(grupo, stats) {
    const card = nodo('div', 'artist-card');
    card.dataset.artistaNombre = grupo.nombre;
    if (grupo.albumes.some(albumEstaSonando)) card.classList.add('disco-activo-sonando');
    const pila = nodo('div', 'artist-card-pila');
    pila.appendChild(portadaConDisco(grupo.caratulaPrincipal, 'portada-78'));
    const capa = nodo('div', 'card-acciones');
    capa.appendChild(boton('card-accion', '▶', () => reproducirColeccion(grupo), 'Reproducir la colección'));
    capa.appendChild(boton('card-accion', '➕', () => encolarColeccion(grupo), 'Encolar la colección'));
    pila.appendChild(capa);
    card.appendChild(pila);
    const na = grupo.albumes.length;
    card.appendChild(nodo('div', 'album-card-badge', (na === 1 ? '1 ÁLBUM' : na + ' DISCOS') + ' • ' + grupo.totalPistas + ' TEMAS'));
    card.appendChild(nodo('div', 'album-card-titulo', grupo.nombre));
    card.appendChild(nodo('div', 'album-card-artista', 'Colección Discográfica • ' + na + (na === 1 ? ' álbum' : ' álbumes')));
    const s = stats.artistas[grupo.nombre.toLowerCase()];
    const escuchas = s ? Number(s.count) || 0 : 0;
    card.appendChild(nodo('div', 'album-card-escuchas', escuchas + (escuchas === 1 ? ' escucha' : ' escuchas')));
    card.addEventListener('click', () => {
        artistaColeccionSeleccionado = grupo.nombre;
        renderizarAlbumes();
    });
    return card;
}

function bienvenidaBibliotecaVacia() {
    const caja = nodo('div', 'bib-bienvenida');
    caja.appendChild(nodo('div', 'bib-bienvenida-titulo', 'Tu biblioteca está vacía'));
    const paso = (n, texto, b) => {
        const fila = nodo('div', 'bib-bienvenida-paso');
        fila.appendChild(nodo('span', 'bib-paso-num', n));
        fila.appendChild(nodo('span', null, texto));
        if (b) fila.appendChild(b);
        caja.appendChild(fila);
    };
    paso('1', 'Salida de audio: comprueba tu DAC en modo exclusivo.',
        boton('lib-mode-btn', 'Verificar DAC', () => llamarSiExiste('conmutarModoExclusivoRapido')));
    paso('2', 'Bit-Perfect: el motor entrega la señal sin tocarla.');
    paso('3', 'Elige tu carpeta de música para indexarla.',
        boton('lib-mode-btn', '📂 Seleccionar Carpeta', () => llamarSiExiste('abrirModalConfiguracion')));
    return caja;
}

function renderizarAlbumes() {
    const grid = elementoPorId('contenedor-albums');
    if (!grid) return;
    const stats = leerStatsAfinidad();
    const fragmento = document.createDocumentFragment();
    grid.classList.remove('con-coleccion');
    if (bibliotecaAlbumes.length === 0) {
        fragmento.appendChild(bienvenidaBibliotecaVacia());
    } else if (modoAgrupacionDiscoteca === 'plano') {
        ordenarAlbumes(_albumesFiltrados.slice(), stats, false)
            .forEach((a) => fragmento.appendChild(tarjetaAlbum(a, stats)));
    } else {
        const grupos = agruparColeccionesPorArtista(_albumesFiltrados);
        const abierto = artistaColeccionSeleccionado === null ? null
            : grupos.find((g) => g.nombre === artistaColeccionSeleccionado);
        if (!abierto) artistaColeccionSeleccionado = null;
        if (abierto) {
            grid.classList.add('con-coleccion');
            const banner = nodo('div', 'coleccion-banner');
            banner.appendChild(boton('lib-mode-btn', '← Volver a Todos los Intérpretes', () => {
                artistaColeccionSeleccionado = null;
                renderizarAlbumes();
            }));
            banner.appendChild(nodo('span', 'coleccion-nombre', abierto.nombre));
            banner.appendChild(nodo('span', 'coleccion-cuentas', abierto.albumes.length + ' álbumes • ' + abierto.totalPistas + ' temas'));
            banner.appendChild(boton('lib-mode-btn', '▶ Reproducir Colección', () => reproducirColeccion(abierto)));
            banner.appendChild(boton('lib-mode-btn', '➕ Encolar Todo (' + abierto.totalPistas + ')', () => encolarColeccion(abierto)));
            fragmento.appendChild(banner);
            abierto.albumes.forEach((a) => fragmento.appendChild(tarjetaAlbum(a, stats)));
        } else {
            grupos.forEach((g) => fragmento.appendChild(tarjetaGrupo(g, stats)));
        }
    }
    grid.replaceChildren(fragmento);
}

// --- Tabla ---
function chipFormato(p) {
    const tasa = Number(p.sample_rate);
    if (isFinite(tasa) && tasa > 0) return Math.round(tasa / 1000) + ' kHz';
    return p.formato ? String(p.formato) : 'FLAC';
}

// Cada pista conserva su fila entre filtros: filtrar solo vuelve a colgar las
// filas ya hechas. La posición de la pista en la biblioteca viene de un índice
// armado en cada carga.
var _filasTabla = new WeakMap();
var _indicePistas = new Map();

function indiceDePista(p) {
    const i = _indicePistas.get(p);
    if (i !== undefined && bibliotecaPistas[i] === p) return i;
    return bibliotecaPistas.indexOf(p);
}

function filaTabla(p) {
    let fila = _filasTabla.get(p);
    if (fila) {
        fila.classList.toggle('sonando', !!(pistaActivaGlobal && esMismaPista(p, pistaActivaGlobal, false)));
        fila.querySelector('.fila-like')?.classList.toggle('activo', p.favorito === true);
        return fila;
    }
    const i = indiceDePista(p);
    fila = nodo('tr', 'fila-pista');
    fila.dataset.indice = String(i);
    if (pistaActivaGlobal && esMismaPista(p, pistaActivaGlobal, false)) fila.classList.add('sonando');
    fila.appendChild(nodo('td', 'col-num', '#' + (i + 1)));
    fila.appendChild(nodo('td', 'col-titulo', p.titulo || ''));
    fila.appendChild(nodo('td', 'col-artista', p.artista || ''));
    fila.appendChild(nodo('td', 'col-album', p.album_titulo || '-'));
    const fmt = nodo('td', 'col-formato');
    fmt.appendChild(nodo('span', 'chip-formato', chipFormato(p)));
    fila.appendChild(fmt);
    const d = duracionDePista(p);
    fila.appendChild(nodo('td', 'col-dur', d === null ? '' : formatoTiempo(d, false)));
    const acciones = nodo('td', 'col-acciones');
    acciones.appendChild(boton('fila-accion fila-like' + (p.favorito ? ' activo' : ''), '♥',
        () => llamarSiExiste('conmutarLikePista', p), 'Favorito'));
    acciones.appendChild(boton('fila-accion', '✎', () => llamarSiExiste('abrirPistaEnDigicom', indiceDePista(p)), 'Editor de etiquetas y muestras'));
    acciones.appendChild(boton('fila-accion', '➕', () => llamarSiExiste('encolarPistaPorIndice', indiceDePista(p)), 'Encolar'));
    fila.appendChild(acciones);
    fila.addEventListener('click', () => seleccionarPista(indiceDePista(p)));
    _filasTabla.set(p, fila);
    return fila;
}

// La tabla se dibuja por lotes: las primeras filas al instante, el resto en los
// cuadros siguientes, sin bloquear la página con bibliotecas grandes.
function renderizarTabla() {
    const tbody = elementoPorId('tbody-pistas');
    if (!tbody) return;
    const lote = ++_loteTabla;
    const lista = _pistasFiltradas;
    tbody.replaceChildren();
    let desde = 0;
    // Lotes que doblan su tamaño: las primeras filas al instante y pocos cuadros
    // en total, porque cada cuadro vuelve a medir la tabla entera.
    let tamano = LOTE_FILAS_TABLA;
    const dibujarLote = () => {
        if (lote !== _loteTabla) return;
        const f = document.createDocumentFragment();
        const hasta = Math.min(lista.length, desde + tamano);
        for (let i = desde; i < hasta; i++) f.appendChild(filaTabla(lista[i]));
        tbody.appendChild(f);
        desde = hasta;
        tamano *= 2;
        if (desde < lista.length) requestAnimationFrame(dibujarLote);
    };
    dibujarLote();
}

function marcarFilaSonandoEnTabla() {
    document.querySelectorAll('#tbody-pistas tr').forEach((fila) => {
        const p = bibliotecaPistas[Number(fila.dataset.indice)];
        fila.classList.toggle('sonando', !!(p && pistaActivaGlobal && esMismaPista(p, pistaActivaGlobal, false)));
    });
}

// --- Escaneo diferencial ---
async function dispararEscaneoDiferencial() {
    const b = elementoPorId('btn-scan-diff');
    mostrarLoaderBiblioteca('Sincronizando diferencial con SQLite...');
    if (b) { b.textContent = '⏳ Escaneando...'; b.disabled = true; }
    try {
        const r = await fetch(API_BASE + '/api/escanear');
        if (!r.ok) throw new Error('HTTP ' + r.status);
        const d = await r.json();
        ocultarLoaderBiblioteca();
        alert('Escaneo diferencial en ' + d.duracion_ms + ' ms\n' +
            'Carpetas sin cambios: ' + d.omitidas_por_mtime + '\n' +
            'Pistas actualizadas o indexadas: ' + d.actualizadas);
        await cargarBiblioteca();
    } catch (e) {
        console.warn('[Biblioteca] El escaneo diferencial falló:', e);
        ocultarLoaderBiblioteca();
    } finally {
        if (b) { b.textContent = '⚡ Sincronizar SQL'; b.disabled = false; }
    }
}

// --- Cajón del álbum ---
function cambiarTabDrawer(tab) {
    const libreto = tab === 'history';
    elementoPorId('tab-drawer-tracks')?.classList.toggle('activo', !libreto);
    elementoPorId('tab-drawer-history')?.classList.toggle('activo', libreto);
    const lista = elementoPorId('drawer-lista-pistas');
    const lib = elementoPorId('drawer-libreto');
    if (lista) lista.style.display = libreto ? 'none' : '';
    if (lib) lib.style.display = libreto ? '' : 'none';
}

function cerrarDrawerAlbum() {
    const d = elementoPorId('modal-album-drawer');
    if (d) { d.style.display = 'none'; d.classList.remove('abierto'); }
}

function historiaLocalUsable(h) {
    return typeof h === 'string' && h.length >= 25 && !h.startsWith('Álbum ') && !h.startsWith('Consultando ');
}

function abrirDrawerAlbum(album) {
    if (!album) return;
    albumSeleccionadoActual = album;
    const artistaLeido = _artistaLeidoDeAlbum.has(album) ? _artistaLeidoDeAlbum.get(album) : album.artista;
    if (esTextoSinArtista(artistaLeido) || esTextoSinArtista(album.artista)) {
        const dePista = (Array.isArray(album.pistas) ? album.pistas : []).find((p) => p && !esTextoSinArtista(p.artista));
        if (dePista) album.artista = String(dePista.artista).trim();
        else if (typeof album.titulo === 'string' && album.titulo.includes(' - ')) {
            const piezas = album.titulo.split(' - ');
            if (piezas[0].trim() !== '') album.artista = piezas[0].trim();
            album.titulo = (piezas[1] || '').trim();
        }
        // Partido una vez: al volver a abrirlo ya tiene su intérprete.
        _artistaLeidoDeAlbum.set(album, album.artista);
    }
    const url = obtenerUrlCaratula(album);
    const img = elementoPorId('drawer-caratula');
    if (img) {
        img.onerror = () => { img.style.display = 'none'; };
        if (url) { img.style.display = ''; img.src = url; } else { img.removeAttribute('src'); img.style.display = 'none'; }
    }
    const artista = album.artista || 'Artista Audiófilo';
    escribirTexto('drawer-titulo', album.titulo || 'Álbum Desconocido');
    escribirTexto('drawer-artista', artista);
    escribirTexto('drawer-history', album.historia || ('Consultando la historia de ' + artista + '...'));
    escribirTexto('drawer-anio', 'Año: ' + (album.anio ? album.anio : 'Clásico'));
    const n = Array.isArray(album.pistas) ? album.pistas.length : (Number(album.total_pistas) || 0);
    escribirTexto('drawer-num-pistas', n + ' Temas');
    escribirTexto('drawer-formato', 'FLAC Hi-Res');
    cambiarTabDrawer('tracks');
    generarContenidoLibreto(album);
    dibujarFilasDrawer(album);
    const d = elementoPorId('modal-album-drawer');
    if (d) { d.style.display = 'flex'; d.classList.add('abierto'); }
    setTimeout(() => {
        const fila = document.querySelector('#drawer-lista-pistas .drawer-fila.sonando');
        if (fila && fila.scrollIntoView) fila.scrollIntoView({ behavior: 'smooth', block: 'center' });
    }, 100);
    // La dirección de /api/caratula armada solo con intérprete y título no es una
    // carátula conocida: sin una propia se pregunta en línea.
    if (!urlCaratulaPropia(album)) buscarCaratulaEnLinea(album);
    buscarHistoriaEnLinea(album);
}

function opcionMarcada(id) {
    const el = elementoPorId(id);
    return !el || el.checked !== false;
}

async function buscarCaratulaEnLinea(album) {
    if (!opcionMarcada('cfg-opt-itunes-hd')) return;
    try {
        const term = (album.artista || '') + ' ' + (album.titulo || '');
        const r = await fetch(BASE_ITUNES + '/search?term=' + encodeURIComponent(term) + '&entity=album&limit=1');
        if (!r.ok) return;
        const d = await r.json();
        const art = d && Array.isArray(d.results) && d.results[0] && d.results[0].artworkUrl100;
        if (typeof art !== 'string' || !/^https?:\/\//.test(art)) return;
        album.caratula = art.replace('100x100bb', '600x600bb');
        if (albumSeleccionadoActual === album) {
            const img = elementoPorId('drawer-caratula');
            if (img) { img.style.display = ''; img.src = album.caratula; }
        }
    } catch (e) { /* sin red: queda el disco */ }
}

async function resumenWikipedia(base, termino) {
    const r = await fetch(base + '/api/rest_v1/page/summary/' + encodeURIComponent(termino));
    if (!r.ok) return null;
    const d = await r.json();
    return d && typeof d.extract === 'string' && d.extract.trim() !== '' ? d.extract : null;
}

async function buscarHistoriaEnLinea(album) {
    if (historiaLocalUsable(album.historia) || (typeof album.historia === 'string' && album.historia.length >= 50)) return;
    if (!opcionMarcada('cfg-opt-wikipedia')) return;
    const artista = album.artista || 'Artista Audiófilo';
    const termino = artista !== 'Artista Desconocido' ? artista : (album.titulo || 'Álbum Desconocido');
    const poner = (texto) => {
        album.historia = texto;
        if (albumSeleccionadoActual === album) {
            escribirTexto('drawer-history', texto);
            generarContenidoLibreto(album);
        }
    };
    if (termino === 'Álbum Desconocido') {
        poner('Álbum clásico de alta fidelidad. Preserva rango dinámico pleno, microdinámica y pureza Bit-Perfect nativa en Do Zevovav.');
        return;
    }
    const textoFijo = 'Álbum clásico grabado por ' + artista +
        '. Preserva rango dinámico pleno, microdinámica y fidelidad Bit-Perfect nativa en Do Zevovav.';
    try {
        const es = await resumenWikipedia(BASE_WIKIPEDIA_ES, termino);
        if (es) { poner(es + '\n\n[Fuente: Archivo Enciclopédico de Música - Wikipedia]'); return; }
        const en = await resumenWikipedia(BASE_WIKIPEDIA_EN, termino);
        if (en) {
            if (!(typeof album.historia === 'string' && album.historia.length >= 50)) {
                poner(en + '\n\n[Fuente: Wikipedia Music Archives]');
            }
            return;
        }
        poner(textoFijo);
    } catch (e) {
        // Sin red: la historia que hubiera se queda; sin ninguna, el texto fijo.
        if (!album.historia) poner(textoFijo);
    }
}

function pistaDeBibliotecaParaDrawer(p, album) {
    let i = indicePistaEnLista(bibliotecaPistas, p, true);
    if (i < 0) {
        if (p.album_id === undefined) p.album_id = album.id;
        if (p.album_titulo === undefined) p.album_titulo = album.titulo;
        bibliotecaPistas.push(p);
        i = bibliotecaPistas.length - 1;
    }
    return i;
}

function bitsDePista(p) {
    const b = Number(p.bits_per_sample);
    if (isFinite(b) && b > 0) return b;
    return /32/.test(String(p.formato || '')) ? 32 : 16;
}

function dibujarFilasDrawer(album) {
    const cont = elementoPorId('drawer-lista-pistas');
    if (!cont) return;
    const f = document.createDocumentFragment();
    (Array.isArray(album.pistas) ? album.pistas : []).forEach((p, i) => {
        if (!p) return;
        pistaDeBibliotecaParaDrawer(p, album);
        const sonando = !!pistaActivaGlobal && esMismaPista(p, pistaActivaGlobal, false);
        const fila = nodo('div', 'drawer-fila' + (sonando ? ' sonando' : ''));
        fila.dataset.indice = String(i);
        fila.appendChild(nodo('span', 'drawer-num', (sonando ? '▶ ' : '') + '#' + (i + 1)));
        const datos = nodo('div', 'drawer-datos-pista');
        datos.appendChild(nodo('div', 'drawer-titulo-pista', p.titulo || ''));
        const tasa = Number(p.sample_rate) > 0 ? (Number(p.sample_rate) / 1000).toFixed(1) : '44.1';
        datos.appendChild(nodo('div', 'drawer-linea-pista', (p.artista || album.artista || '') + ' • ' + tasa + ' kHz • ' + bitsDePista(p) + '-bit'));
        fila.appendChild(datos);
        const d = duracionDePista(p);
        fila.appendChild(nodo('span', 'drawer-dur', d === null ? '' : formatoTiempo(d, false)));
        fila.appendChild(boton('fila-accion fila-like' + (p.favorito ? ' activo' : ''), '♥', () => llamarSiExiste('conmutarLikePista', p), 'Favorito'));
        fila.appendChild(boton('fila-accion', '✎', () => llamarSiExiste('abrirPistaEnDigicom', indiceDePista(p)), 'Editor'));
        const idCue = typeof idDePista(p) === 'number' ? idDePista(p) : -1;
        const cue = boton('fila-accion btn-cue-pfl', '🎧', () => {
            const ruta = String(p.ruta_archivo || '').replace(/\\/g, '/').replace(/'/g, '');
            llamarSiExiste('conmutarCuePfl', idCue, ruta);
        }, 'Pre-escucha CUE');
        // La telemetría resalta el botón de la pista que se preescucha por su id.
        cue.id = 'btn-cue-drawer-' + idCue;
        if (typeof estadoCuePfl !== 'undefined' && estadoCuePfl.activo && estadoCuePfl.pistaId === idCue) cue.classList.add('activo-sonando');
        fila.appendChild(cue);
        fila.appendChild(boton('fila-accion', '➕ Cola', () => llamarSiExiste('encolarPistaPorObjeto', p)));
        fila.appendChild(boton('fila-accion fila-play', sonando ? '❚❚ Sonando' : '▶ Reproducir', () => reproducirPistaDesdeDrawer(i, album)));
        alDobleClicFila(fila, () => reproducirPistaDesdeDrawer(i, album));
        f.appendChild(fila);
    });
    cont.replaceChildren(f);
}

function actualizarFilasDrawerPistaActiva(album) {
    const d = elementoPorId('modal-album-drawer');
    if (d && d.style.display !== 'none' && albumSeleccionadoActual && (!album || album === albumSeleccionadoActual)) {
        dibujarFilasDrawer(albumSeleccionadoActual);
    }
    marcarFilaSonandoEnTabla();
}

function reproducirPistaDesdeDrawer(indice, albumDado) {
    const album = albumDado || albumSeleccionadoActual;
    if (!album || !Array.isArray(album.pistas) || !album.pistas[indice]) return;
    detenerRadioSiSuena();
    const pista = album.pistas[indice];
    albumEnReproduccionActual = album;
    albumSeleccionadoActual = album;
    registrarReproduccionInteligente(pista, album);
    pistaActivaGlobal = pista;
    const enBiblioteca = indicePistaEnLista(bibliotecaPistas, pista, true);
    if (enBiblioteca >= 0) pistaActivaIdx = enBiblioteca;
    escribirEtiquetasPista(pista);
    llamarSiExiste('actualizarIconoLikeDock');
    tiempoActualSeg = 0;
    const dur = duracionDePista(pista);
    if (dur !== null && dur > 0) duracionTotalSeg = dur;
    llamarSiExiste('actualizarBarraScrubber');
    reproduciendo = true;
    actualizarEstadoVisualPlay();
    actualizarFilasDrawerPistaActiva(album);
    iluminarDiscoActivoEnCuadricula(album);
    enviarComando('track', {
        id: idDePista(pista),
        ruta: typeof pista.ruta_archivo === 'string' ? pista.ruta_archivo : '',
        indice: enBiblioteca >= 0 ? enBiblioteca : indice
    });
    if (vistaActual === 'lyrics') llamarSiExiste('cargarLetrasPistaActiva');
}

function encolarAlbumSeleccionado() {
    if (existeFuncion('encolarAlbumDesdeDrawer')) window.encolarAlbumDesdeDrawer();
    else if (albumSeleccionadoActual) llamarSiExiste('encolarAlbumCompleto', albumSeleccionadoActual);
}

// --- Libreto ---
function limpiarTextoEnciclopedia(t) {
    return (t == null ? '' : String(t))
        .replace(/\[\d+\]/g, '')
        .replace(/\[(editar|citation needed|nota \d+)\]/gi, '')
        .replace(/[ \t\f\v\u00a0]+/g, ' ')
        .replace(/ *\n */g, '\n')
        .trim();
}

var MODOS_ESPACIALES_LIBRETO = ['Bypass 1:1 Bit-Perfect', 'BACCH 3D XTC (Parlantes 180°)', 'Auriculares 3D Woodworth',
    'Auriculares Linkwitz -4.5dB', 'Sala Sinfónica 3D'];

function generarContenidoLibreto(album) {
    const cont = elementoPorId('drawer-libreto');
    if (!cont || !album) return;
    const f = document.createDocumentFragment();
    const hero = nodo('div', 'libreto-hero');
    hero.appendChild(nodo('div', 'libreto-sello', 'LINER NOTES • LIBRETO DE EDICIÓN HISTÓRICA'));
    hero.appendChild(nodo('div', 'libreto-titulo', (album.artista || 'Artista Audiófilo') + ' — ' + (album.titulo || 'Álbum Desconocido')));
    f.appendChild(hero);
    const historia = limpiarTextoEnciclopedia(album.historia);
    const parrafos = historia === '' ? ['Una colección preservada con su rango dinámico pleno: cada pista llega al DAC tal como se grabó.']
        : historia.split(/\n\s*\n/);
    parrafos.forEach((p) => { if (p.trim() !== '') f.appendChild(nodo('p', 'libreto-parrafo', p.replace(/\s+/g, ' ').trim())); });
    const pistas = Array.isArray(album.pistas) ? album.pistas : [];
    const total = pistas.reduce((s, p) => s + (Number(p && p.duracion_segundos) || duracionDePista(p) || 0), 0);
    const ficha = nodo('div', 'libreto-ficha');
    const dato = (k, v) => { const d = nodo('div', 'libreto-dato'); d.appendChild(nodo('span', 'libreto-clave', k)); d.appendChild(nodo('span', null, v)); ficha.appendChild(d); };
    dato('Pistas', String(pistas.length));
    const segundos = Math.round(total);
    dato('Duración total', total >= 60 ? Math.floor(segundos / 60) + 'm ' + (segundos % 60) + 's' : pistas.length + ' pistas de estudio');
    const primera = pistas[0] && typeof pistas[0].ruta_archivo === 'string' ? pistas[0].ruta_archivo : '';
    dato('Decodificación', /\.flac$/i.test(primera) ? 'FLAC Pure Lossless' : 'Master PCM Bit-Perfect');
    dato('Espacialidad', MODOS_ESPACIALES_LIBRETO[modoInmersivoActual] || MODOS_ESPACIALES_LIBRETO[0]);
    f.appendChild(ficha);
    cont.replaceChildren(f);
}

document.addEventListener('DOMContentLoaded', () => {
    dibujarChipsGeneroFijos();
    actualizarBotonesCriterioOrden();
    cambiarModoBiblioteca(modoBibliotecaActual);
});
