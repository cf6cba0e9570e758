// The map page: the recording's track (or its trip's whole route, the recording's own stretch
// drawn over it) as a red line with pins as dense as the zoom lets them stand apart, and the
// current position, on tiles the host names. The host calls the functions below; the page
// reports marker clicks back through the host object of the web channel.
var _map;
var _drivePathCoordinates = [];
var _markersArray = [];
var _drivePath = null;
var _currentStretch = -1;       // the stretch of the route that is the recording shown; -1 none
var _currentStretchPath = null; // that stretch's line, drawn over the route
var _driveMakerJSON = [];
var _currentPosMarker = null;
var _init = false;
var _moveto_icon = null;
var _path_icon = null;
var _host = null;
var _tilesFailing = false; // an online tile failed and none has loaded since
var _outside = false;      // the position lies beyond the offline map's bounds
var _pinSpacing = 60;      // pixels at least between two pins at the current zoom
var _following = true;     // the map keeps the car in view until the user pans it
var _fitted = false;       // the whole track was fitted into the map
var _followControl = null; // the button that brings following back

function noError() {
    return true;
}
window.onerror = noError;

function field(id) {
    return document.getElementById(id);
}

// Pictures from our resources, the offline tiles and the one online tile host only: a second
// policy narrows the page's own, which cannot know the host. Both hold.
function narrowImages() {
    if (document.getElementById('kv-images')) return;
    var policy = document.createElement('meta');
    policy.id = 'kv-images';
    policy.httpEquiv = 'Content-Security-Policy';
    policy.content = "img-src " + _host.imageSources;
    document.head.appendChild(policy);
}

function initialize() {
    if (_init || typeof L === 'undefined' || !_host) return;
    narrowImages();
    _moveto_icon = L.divIcon({className: 'kv-current', iconSize: [18, 18]});
    _path_icon = new L.Icon.Default();
    _map = L.map('map_canvas', {center: [0, 0], zoom: 14, zoomControl: true});
    var tiles = L.tileLayer(_host.tileUrl, {
        maxZoom: _host.maxZoom,
        attribution: _host.attribution
    });
    if (!_host.offline) {
        tiles.on('tileerror', function() {
            _tilesFailing = true;
            ShowNotice(true);
        });
        tiles.on('tileload', function() {
            _tilesFailing = false;
        });
    }
    tiles.on('load', function() {
        _host.tilesLoaded();
    });
    tiles.addTo(_map);
    window._tiles = tiles;
    _map.on('zoomend', layoutPins);
    _map.on('dragstart', function() {
        _following = false;
        updateFollowControl();
    });
    _followControl = L.control({position: 'topright'});
    _followControl.onAdd = function() {
        var button = L.DomUtil.create('a', 'kv-follow leaflet-bar');
        button.href = '#';
        button.textContent = _host.followText;
        L.DomEvent.disableClickPropagation(button);
        L.DomEvent.on(button, 'click', function(e) {
            L.DomEvent.preventDefault(e);
            follow();
        });
        return button;
    };
    _init = true;
    field('InitVal').value = 'true';
    _host.mapReady();
}

// The map library comes with the page; without it (or before the host is known) the map
// stays down and the notice stays up.
function loadScript() {
    initialize();
}

function reinitialize() {
    loadScript();
}

// Whether the offline map reaches a position (any position when its bounds are unknown).
function covered(lat, lng) {
    var b = _host && _host.bounds;
    if (!b || b.length !== 4) return true;
    return lat >= b[0] && lat <= b[2] && lng >= b[1] && lng <= b[3];
}

// The follow button shows while the user has the map to themselves.
function updateFollowControl() {
    if (!_followControl) return;
    if (_following)
        _followControl.remove();
    else if (!_followControl._map)
        _followControl.addTo(_map);
}

function follow() {
    _following = true;
    updateFollowControl();
    if (_currentPosMarker) _map.panTo(_currentPosMarker.getLatLng(), {animate: false});
}

function MoveTo(newlat, newlng) {
    if (!_init) return;
    _outside = !covered(newlat, newlng);
    ShowNotice(false);
    // Following: a fitted track stays as it is while the car is in view; else the car is centred.
    var at = L.latLng(newlat, newlng);
    if (_following && (!_fitted || !_map.getBounds().pad(-0.05).contains(at)))
        _map.panTo(at, {animate: false});
    // The marker moves when that shows, by a pixel or more: a smaller step draws nothing.
    if (_currentPosMarker) {
        var was = _map.latLngToContainerPoint(_currentPosMarker.getLatLng());
        if (was.distanceTo(_map.latLngToContainerPoint(at)) >= 1) _currentPosMarker.setLatLng(at);
        return;
    }
    // Above every pin, so the car is never hidden under the track's pins.
    _currentPosMarker = L.marker(at, {icon: _moveto_icon, title: 'Current', zIndexOffset: 10000});
    _currentPosMarker.addTo(_map);
}

function ReloadPage() {
    window.location.reload();
}

// p: the track, or a trip's route whose points name their stretch; current: the stretch that is
// the recording shown (absent or -1 for a plain track).
function AddDrivePath(p, m, current) {
    if (!_init) {
        reinitialize();
        return;
    }
    _drivePathCoordinates = p;
    _driveMakerJSON = m;
    _currentStretch = typeof current === 'number' ? current : -1;
    DoneDrivePath();
}

function ResetDrivePath() {
    _drivePathCoordinates = [];
}

// The notice says why no map is shown: tiles that fail or a place beyond the offline map, no
// connection, or what the recording lacks.
function noticeText() {
    if (!_host) return '';
    if (_tilesFailing) return _host.noConnectionText;
    if (_outside) return _host.notCoveredText;
    return _host.connectionNotice || _host.recordingNotice;
}

function ShowNotice(show) {
    var visible = !_init || show || _tilesFailing || _outside;
    field('notice').style.visibility = visible ? 'visible' : 'hidden';
    field('notice_text').textContent = noticeText();
}

function markerClicked(desc, latlng) {
    field('UpdatePosition_IDX').value = desc;
    field('UpdatePosition_LAT').value = latlng.lat;
    field('UpdatePosition_LNG').value = latlng.lng;
    _host.markerClicked(String(field('UpdatePosition_IDX').value));
}

// A track point: [lat, lng, index in its recording's track, "time", stretch of the route]; a
// point without an index is its place in the line, one without a stretch the recording's own.
function pointIndex(k) {
    var p = _drivePathCoordinates[k];
    return p.length > 2 ? p[2] : k;
}
function pointTime(k) {
    var p = _drivePathCoordinates[k];
    return p.length > 3 ? String(p[3]) : '';
}
function pointStretch(k) {
    var p = _drivePathCoordinates[k];
    return p.length > 4 ? p[4] : -1;
}

// A click on point k of the line: a seek within the recording shown, or another recording of the
// trip opened at that point.
function pointClicked(k, latlng) {
    var stretch = pointStretch(k);
    if (stretch < 0 || stretch === _currentStretch)
        markerClicked(pointIndex(k), latlng);
    else
        _host.routeClicked(stretch, pointIndex(k));
}

// The pins: the first point, then each point at least _pinSpacing pixels from the last pin.
function layoutPins() {
    for (var i = 0; i < _markersArray.length; ++i)
        _map.removeLayer(_markersArray[i]);
    _markersArray = [];
    var last = null;
    for (var k = 0; k < _drivePathCoordinates.length; ++k) {
        var p = _drivePathCoordinates[k];
        var ll = L.latLng(p[0], p[1]);
        var at = _map.latLngToLayerPoint(ll);
        if (last && at.distanceTo(last) < _pinSpacing) continue;
        last = at;
        var marker = L.marker(ll, {icon: _path_icon, title: pointTime(k), kvIndex: pointIndex(k),
                                   kvStretch: pointStretch(k)});
        marker.on('click', (function(at) {
            return function(e) { pointClicked(at, e.latlng); };
        })(k));
        marker.addTo(_map);
        _markersArray.push(marker);
    }
}

// The track point nearest to a place on the map, in pixels; -1 without a track.
function nearestPoint(latlng) {
    var at = _map.latLngToLayerPoint(latlng), best = -1, bestD = Infinity;
    for (var k = 0; k < _drivePathCoordinates.length; ++k) {
        var p = _drivePathCoordinates[k];
        var d = _map.latLngToLayerPoint(L.latLng(p[0], p[1])).distanceTo(at);
        if (d < bestD) {
            bestD = d;
            best = k;
        }
    }
    return best;
}

function DoneDrivePath() {
    if (_drivePath) _map.removeLayer(_drivePath);
    _drivePath = null;
    if (_currentStretchPath) _map.removeLayer(_currentStretchPath);
    _currentStretchPath = null;
    for (var i = 0; i < _markersArray.length; ++i)
        _map.removeLayer(_markersArray[i]);
    _markersArray = [];
    if (_currentPosMarker) _map.removeLayer(_currentPosMarker);
    _currentPosMarker = null;

    // Drawn on a canvas that takes clicks a few pixels beside the thin line: every part of it
    // seeks, to the nearest point of the track (or opens the trip's recording there).
    var renderer = L.canvas({tolerance: 6});
    var line = _drivePathCoordinates.map(function(q) { return L.latLng(q[0], q[1]); });
    _drivePath = L.polyline(line, {color: '#FF0000', opacity: 0.5, weight: 3, renderer: renderer});
    var onLine = function(e) {
        var k = nearestPoint(e.latlng);
        if (k >= 0) pointClicked(k, e.latlng);
    };
    _drivePath.on('click', onLine);
    _drivePath.addTo(_map);
    // The recording shown, within its trip's route: broader and blue over the red.
    if (_currentStretch >= 0) {
        var own = [];
        for (var i = 0; i < _drivePathCoordinates.length; ++i)
            if (pointStretch(i) === _currentStretch) own.push(line[i]);
        _currentStretchPath = L.polyline(own, {color: '#1F5FE0', opacity: 0.85, weight: 6,
                                               renderer: renderer});
        _currentStretchPath.on('click', onLine);
        _currentStretchPath.addTo(_map);
    }
    // A new track is shown whole, and followed from there.
    _fitted = false;
    if (_drivePathCoordinates.length) {
        _map.fitBounds(_drivePath.getBounds(),
                       {padding: [24, 24], animate: false, maxZoom: Math.min(17, _host.maxZoom)});
        _fitted = true;
    }
    _following = true;
    updateFollowControl();
    layoutPins();
}

window.addEventListener('load', function() {
    document.addEventListener('contextmenu', function(e) { e.preventDefault(); });
    document.addEventListener('dragstart', function(e) { e.preventDefault(); });
    if (typeof QWebChannel === 'undefined' || typeof qt === 'undefined') return;
    new QWebChannel(qt.webChannelTransport, function(channel) {
        _host = channel.objects.host;
        _host.noticeChanged.connect(function() {
            field('notice_text').textContent = noticeText();
            var button = document.querySelector('.kv-follow');
            if (button) button.textContent = _host.followText;
        });
        field('notice_text').textContent = noticeText();
        loadScript();
    });
});
