package example;

import com.android.providers.media.NativeApi;
import java.io.File;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;

/**
 * What a gallery does with the library: scan a folder of photos, save every face, then group
 * the faces into persons.
 *
 * <p>Usage: {@code Gallery PHOTO_DIR OUT_DIR}. Thumbnails and face data go to OUT_DIR.
 */
public final class Gallery {

  private static final int MODE_ANALYSE = 0;
  private static final int MODE_CLUSTER = 1;

  private record Face(int id, String photo, int left, int top, int right, int bottom) {}

  public static void main(String[] args) {
    if (args.length != 2) {
      System.err.println("usage: Gallery PHOTO_DIR OUT_DIR");
      System.exit(2);
    }
    File photoDir = new File(args[0]);
    File outDir = new File(args[1]);
    if (!photoDir.isDirectory()) {
      System.err.println("gallery: no such folder: " + photoDir);
      System.exit(1);
    }
    File keyDir = new File(outDir, "key");
    if (!outDir.isDirectory() && !outDir.mkdirs() || !keyDir.isDirectory() && !keyDir.mkdirs()) {
      System.err.println("gallery: cannot create " + outDir);
      System.exit(1);
    }

    int cache = NativeApi.createFaceCacheMgr(outDir.getPath(), keyDir.getPath());
    if (cache == 0) {
      System.err.println("gallery: cannot open the face data in " + outDir);
      System.exit(1);
    }
    try {
      List<Face> faces = scan(cache, photoDir);
      if (faces.size() > NativeApi.MAX_CLUSTERED_FACES) {
        System.err.printf(Locale.ROOT,
            "gallery: %d faces found; one grouping call holds at most %d, so group a smaller"
                + " folder%n", faces.size(), NativeApi.MAX_CLUSTERED_FACES);
        System.exit(1);
      }
      group(cache, faces, outDir);
    } finally {
      NativeApi.destroyFaceCacheMgr(cache);
    }
  }

  /** Detects the faces of every photo and stores each face's thumbnail and feature record. */
  private static List<Face> scan(int cache, File photoDir) {
    List<Face> faces = new ArrayList<>();
    int fr = NativeApi.createFR(cache, MODE_ANALYSE, 0);
    if (fr == 0) throw new IllegalStateException("cannot create the face manager");
    try {
      File[] photos = photoDir.listFiles(file -> file.isFile() && !file.isHidden());
      if (photos == null) {
        System.err.println("gallery: cannot read the folder " + photoDir);
        System.exit(1);
      }
      Arrays.sort(photos);
      for (File photo : photos) {
        String problem = unusable(photo);
        if (problem != null) {
          System.out.println(photo.getName() + ": " + problem);
          continue;
        }
        // 0 also stands for a photo that does not decode: the library tells no more.
        int count = NativeApi.faceDetect(fr, photo.getPath());
        StringBuilder line = new StringBuilder(photo.getName()).append(": ");
        line.append(count(count, "face"));
        for (int i = 0; i < count; i++) {
          Face face = new Face(faces.size() + 1, photo.getName(), NativeApi.getFaceLeft(fr, i),
              NativeApi.getFaceTop(fr, i), NativeApi.getFaceRight(fr, i),
              NativeApi.getFaceBottom(fr, i));
          line.append(String.format(Locale.ROOT, " [%d,%d,%d,%d]", face.left(), face.top(),
              face.right(), face.bottom()));
          // Face ids start at 1: the grouping treats item id 0 as no face.
          if (NativeApi.generateFaceData(fr, i)) {
            NativeApi.saveFace(fr, face.id());
            faces.add(face);
          } else {
            line.append(" (no record)");
          }
        }
        NativeApi.faceDetectRelease(fr);
        System.out.println(line);
      }
    } finally {
      NativeApi.destroyFR(fr);
    }
    return faces;
  }

  /**
   * Why the file cannot be one of the photos that the library reads, judged by its first bytes
   * as the library judges them, or null when it may be.
   */
  private static String unusable(File file) {
    if (!file.canRead()) return "skipped, no permission to read it";
    byte[] head = new byte[4];
    int got = 0;
    try (InputStream in = new FileInputStream(file)) {
      for (int n; got < head.length && (n = in.read(head, got, head.length - got)) > 0; ) got += n;
    } catch (IOException e) {
      return "skipped, cannot read it";
    }
    boolean jpeg = got >= 2 && (head[0] & 0xFF) == 0xFF && (head[1] & 0xFF) == 0xD8;
    boolean png = got >= 4 && (head[0] & 0xFF) == 0x89 && head[1] == 'P' && head[2] == 'N'
        && head[3] == 'G';
    boolean bmp = got >= 2 && head[0] == 'B' && head[1] == 'M';
    boolean gif = got >= 3 && head[0] == 'G' && head[1] == 'I' && head[2] == 'F';
    return jpeg || png || bmp || gif ? null : "skipped, not a JPEG, PNG, BMP or GIF file";
  }

  private static String count(int n, String noun) {
    return n + " " + noun + (n == 1 ? "" : "s");
  }

  /** Clusters the stored records and prints each person with their photos and thumbnails. */
  private static void group(int cache, List<Face> faces, File outDir) {
    if (faces.isEmpty()) {
      System.out.println("no faces to group");
      return;
    }
    int fr = NativeApi.createFR(cache, MODE_CLUSTER, faces.size());
    if (fr == 0) throw new IllegalStateException("cannot create the grouping face manager");
    try {
      int[] ids = faces.stream().mapToInt(Face::id).toArray();
      NativeApi.prepareUngroupedData(fr, ids, ids, ids.length);
      NativeApi.createGroups(fr);
      int groups = NativeApi.getGroupCount(fr);
      System.out.println(count(faces.size(), "face") + ", " + count(groups, "person"));
      for (int g = 0; g < groups; g++) {
        int members = NativeApi.getFaceCount(fr, g);
        System.out.printf(Locale.ROOT, "person %d: %s%n", g + 1, count(members, "face"));
        for (int f = 0; f < members; f++) {
          int id = NativeApi.getFaceId(fr, g, f);
          Face face = faces.get(id - 1);
          System.out.printf(Locale.ROOT, "  %s [%d,%d,%d,%d] thumbnail %s%n", face.photo(),
              face.left(), face.top(), face.right(), face.bottom(),
              new File(outDir, Integer.toString(id)));
        }
      }
      NativeApi.destroyGroups(fr);
    } finally {
      NativeApi.destroyFR(fr);
    }
  }
}
