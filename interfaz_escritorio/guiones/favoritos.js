// Favoritos: el corazón del dock de transporte, los corazones de las tarjetas y
// de las filas, el filtro de favoritos de la biblioteca y "tocar solo favoritos".
// Cada cambio es un único POST a la API local; la marca vuelve de la base de
// datos con cada carga de la biblioteca.

var COLOR_CORAZON = '#FF2A5F';
var filtroFavoritosActivo = false;

function idBaseDatos(p) {
    if (!p) return null;
    if (p.db_id !== undefined && p.db_id !== null) return p.db_id;
    return p.id !== undefined && p.id !== null ? p.id : null;
}

// Sin estado dado, el de la pista que suena.
function actualizarIconoLikeDock(favorito) {
    const btn = elementoPorId('btn-like-pista-actual');
    if (!btn) return;
    const activo = typeof favorito === 'boolean' ? favorito : !!(pistaActivaGlobal && pistaActivaGlobal.favorito === true);
    btn.classList.toggle('activo', activo);
    btn.title = activo ? 'Quitar de Favoritos (Deseleccionar)' : 'Marcar como Favorito (Seleccionar)';
    btn.setAttribute('aria-pressed', activo ? 'true' : 'false');
    const svg = elementoPorId('svg-like-dock');
    if (svg) {
        svg.style.fill = activo ? COLOR_CORAZON : 'none';
        svg.style.stroke = activo ? COLOR_CORAZON : 'currentColor';
    }
    btn.classList.remove('anim-latido');
    void btn.offsetWidth;   // reinicia la animación
    btn.classList.add('anim-latido');
}

function conmutarLikePistaActual() {
    if (!pistaActivaGlobal) {
        const p = bibliotecaPistas[pistaActivaIdx < 0 ? 0 : pistaActivaIdx];
        if (p) pistaActivaGlobal = p;
    }
    const p = pistaActivaGlobal;
    const id = idBaseDatos(p);
    if (!p || id === null) return;
    actualizarIconoLikeDock(!p.favorito);
    conmutarLikePista(id);
}

function tieneId(obj, id) {
    return !!obj && ((obj.db_id !== undefined && obj.db_id !== null && String(obj.db_id) === String(id)) ||
        (obj.id !== undefined && obj.id !== null && String(obj.id) === String(id)));
}

// El único pedido de un cambio de favorito; null (y el aviso en la consola) si falla.
async function pedirConmutacion(ruta, id, aviso) {
    try {
        const r = await fetch(API_BASE + ruta + encodeURIComponent(String(id)), { method: 'POST' });
        return await r.json();
    } catch (e) {
        console.error(aviso, e);
        return null;
    }
}

// Con el id de la pista (o la pista misma, como la llaman la tabla y el cajón).
async function conmutarLikePista(idOPista) {
    const id = (idOPista && typeof idOPista === 'object') ? idBaseDatos(idOPista) : idOPista;
    if (id === null || id === undefined) return;
    const restaurar = () => {
        if (pistaActivaGlobal && tieneId(pistaActivaGlobal, id)) actualizarIconoLikeDock(pistaActivaGlobal.favorito === true);
    };
    const d = await pedirConmutacion('/api/like_pista?id=', id, 'Error al conmutar like pista:');
    if (!d || d.ok !== true) { restaurar(); return; }
    const fav = d.favorito === true;
    if (pistaActivaGlobal && tieneId(pistaActivaGlobal, id)) {
        pistaActivaGlobal.favorito = fav;
        actualizarIconoLikeDock(fav);
    }
    bibliotecaPistas.forEach((p) => { if (tieneId(p, id)) p.favorito = fav; });
    let enCajon = false;
    bibliotecaAlbumes.forEach((a) => (Array.isArray(a.pistas) ? a.pistas : []).forEach((p) => {
        if (!tieneId(p, id)) return;
        p.favorito = fav;
        if (a === albumSeleccionadoActual) enCajon = true;
    }));
    if (filtroFavoritosActivo) filtrarBiblioteca();
    else {
        document.querySelectorAll('#tbody-pistas tr').forEach((fila) => {
            const p = bibliotecaPistas[Number(fila.dataset.indice)];
            if (p && tieneId(p, id)) fila.querySelector('.fila-like')?.classList.toggle('activo', fav);
        });
        if (enCajon) actualizarFilasDrawerPistaActiva(albumSeleccionadoActual);
    }
}

function dibujarCorazonAlbum(btn, favorito) {
    if (!btn) return;
    btn.classList.toggle('activo', favorito);
    btn.style.color = favorito ? COLOR_CORAZON : 'transparent';
    btn.style.webkitTextStroke = favorito ? '1px ' + COLOR_CORAZON : '1px #fff';
}

// Con el id del álbum (o el álbum, como lo llaman las tarjetas).
async function conmutarLikeAlbum(idOAlbum, ev) {
    if (ev && ev.stopPropagation) ev.stopPropagation();
    const id = (idOAlbum && typeof idOAlbum === 'object') ? idOAlbum.id : idOAlbum;
    if (id === null || id === undefined || id === '') return;
    const d = await pedirConmutacion('/api/like_album?id=', id, 'Error al conmutar like album:');
    if (!d || d.ok !== true) return;
    const fav = d.favorito === true;
    bibliotecaAlbumes.forEach((a) => { if (String(a.id) === String(id)) a.favorito = fav; });
    if (albumSeleccionadoActual && String(albumSeleccionadoActual.id) === String(id)) albumSeleccionadoActual.favorito = fav;
    dibujarCorazonAlbum(elementoPorId('btn-like-alb-' + id), fav);
    if (filtroFavoritosActivo) filtrarBiblioteca();
}

function conmutarFiltroFavoritos() {
    filtroFavoritosActivo = !filtroFavoritosActivo;
    const chip = elementoPorId('tag-filtro-favoritos');
    if (chip) {
        chip.classList.toggle('active', filtroFavoritosActivo);
        chip.style.background = filtroFavoritosActivo ? 'rgba(255,42,95,0.2)' : 'none';
        chip.style.borderColor = filtroFavoritosActivo ? COLOR_CORAZON : 'rgba(255,42,95,0.4)';
    }
    filtrarBiblioteca();
}

function reproducirSoloFavoritos() {
    const favoritos = bibliotecaPistas.filter((p) => p && p.favorito === true);
    if (favoritos.length === 0) {
        alert('Aún no tienes canciones marcadas como Favorito (🤍). Toca el corazón en cualquier tema o disco para programarlo.');
        return;
    }
    detenerRadioSiSuena();
    seleccionarPista(bibliotecaPistas.indexOf(favoritos[0]));
    if (typeof colaReproduccion !== 'undefined' && Array.isArray(colaReproduccion)) {
        colaReproduccion.push(...favoritos.slice(1));
        llamarSiExiste('colaCambiada');
    }
}
