// Biblioteca de prueba: tres álbumes con las formas JSON del catálogo.
'use strict';

function pista(id, titulo, artista, album, n, segundos) {
    const m = Math.floor(segundos / 60);
    const s = String(segundos % 60).padStart(2, '0');
    return {
        id: id, db_id: id, titulo: titulo, artista: artista, album: album,
        ruta_archivo: '/musica/' + artista + '/' + album + '/' + String(n).padStart(2, '0') + '.flac',
        duracion: m + ':' + s, duracion_segundos: segundos, favorito: false,
        sample_rate: 44100, bits_per_sample: 16, formato: 'FLAC'
    };
}

function bibliotecaDePrueba() {
    const a1 = 'Atardecer en Bariloche', a2 = 'Noches de Tango', a3 = 'Vol. 1';
    return {
        directorio_raiz: '/musica',
        albumes: [
            {
                id: 'alb-1', titulo: a1, artista: 'Los Andes', anio: 1998, genero: 'Folk', total_pistas: 3,
                pistas: [
                    pista(11, 'Viento del Sur', 'Los Andes', a1, 1, 185),
                    pista(12, 'Lago Gutiérrez', 'Los Andes', a1, 2, 212),
                    pista(13, 'Cerro Otto', 'Los Andes', a1, 3, 199)
                ]
            },
            {
                id: 'alb-2', titulo: a2, artista: 'Orquesta Típica', anio: 1955, genero: 'Tango', total_pistas: 2,
                pistas: [
                    pista(21, 'Milonga Triste', 'Orquesta Típica', a2, 1, 171),
                    pista(22, '<img src=x onerror="window.__inyectado=1">Bandoneón', 'Orquesta Típica', a2, 2, 203)
                ]
            },
            {
                id: 'alb-3', titulo: a3, artista: 'Trío Ñandú', anio: 2020, genero: 'Jazz', total_pistas: 2,
                pistas: [
                    pista(31, 'Río Abajo', 'Trío Ñandú', a3, 1, 240),
                    pista(32, 'Puerto Madryn', 'Trío Ñandú', a3, 2, 226)
                ]
            }
        ]
    };
}

module.exports = { bibliotecaDePrueba };
